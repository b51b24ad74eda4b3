// The show's sound kept playing: through a stream on the first output that
// plays, and, when that stream fails (its server went away, its device was
// unplugged or replaced), through a stream opened again on the first that
// answers, tried at a steady interval while the show lasts. A stream
// opened again joins the show where its timetable is when it is heard, in
// step with the text, what was missed cut; the text never waits for it.
//
// The opening is a thread's of its own, never a sound thread's, and never
// the show's: the show's thread only hands over tones and reads the lag,
// under a lock that the other thread holds only to swap one stream for
// another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "show/scheduled_tone.h"
#include "show/show_clock.h"
#include "sound/stream/sound_stream.h"
#include "sound/tone_output.h"

namespace qx {

class RecoveringSound final : public ToneOutput {
public:
    // How often the stream is looked at to see whether it has failed.
    static constexpr std::chrono::nanoseconds watch_interval = std::chrono::milliseconds(50);
    // How often a stream is tried again while there is none.
    static constexpr std::chrono::nanoseconds retry_interval = std::chrono::milliseconds(250);

    // Opens a stream on the first output that plays, or null with
    // `problem` saying why.
    using Opener = std::function<std::unique_ptr<SoundStream>(std::string& problem)>;

    // Plays through `first`, opened by `open`, which opens again.
    RecoveringSound(std::unique_ptr<SoundStream> first, Opener open);
    ~RecoveringSound() override;
    RecoveringSound(const RecoveringSound&) = delete;
    RecoveringSound& operator=(const RecoveringSound&) = delete;

    void wait_until_ready(ShowTime give_up) override;
    void play(const ScheduledTone& tone) override;
    void begin_show() override;
    void end() override;
    void finish() override;
    std::chrono::nanoseconds lag() const override;
    std::chrono::nanoseconds written_ahead() const override;
    std::string story() const override;

private:
    // Where the show is, for a stream opened again.
    enum class Show { pause, under_way, ended };

    // The thread that watches the stream and opens it again.
    void watch();
    // With mutex_ held: a stream that failed is let go of, noted as lost.
    std::shared_ptr<SoundStream> let_go_if_failed();
    // Opens a stream and, if one plays, makes it the show's.
    void try_again();

    const Opener open_;
    std::thread watcher_;

    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::shared_ptr<SoundStream> stream_; // null while the sound is lost
    // The show's thread waits on the stream: it is not to be let go of.
    bool waiting_on_stream_ = false;
    Show show_ = Show::pause;
    ShowTime show_began_{};
    bool tones_begun_ = false; // begin_show() was called
    // The tones handed over, the latest of them, for a stream opened again,
    // each with where the show's wave is as it begins.
    struct Placed {
        ScheduledTone tone;
        unsigned phase;
    };
    std::deque<Placed> placed_;
    unsigned phase_ = 0; // after the last tone handed over
    // The lag the text keeps while the sound is lost and once it is back.
    std::chrono::nanoseconds lost_lag_{0};
    std::chrono::nanoseconds written_ahead_{0};
    ShowTime next_try_{};

    // What became of the sound.
    unsigned losses_ = 0;
    ShowTime first_lost_{};
    bool first_lost_before_show_ = false;
    std::string first_reason_;
    ShowTime last_lost_{};
    std::chrono::nanoseconds last_gap_{0};
};

}  // namespace qx
