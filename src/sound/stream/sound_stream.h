// The tone output of every output that plays through a sound API: the show's
// side of it (tones handed over, the lag, the wait for the stream to be
// ready, the end), the thread that writes to a push device, the start and
// the end of the stream. The output's own file holds only its API's calls
// (sound_device.h); the sound takes the one block path (block_path.h).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "show/show_clock.h"
#include "sound/stream/block_path.h"
#include "sound/stream/sound_device.h"
#include "sound/tone_output.h"

namespace qx {

class SoundStream final : public ToneOutput {
public:
    // How long the show waits, after its last tone, for the sound thread to
    // have written it: far more than a block's or a buffer's time, or the
    // stream has stalled.
    static constexpr std::chrono::nanoseconds finish_time = std::chrono::milliseconds(2000);

    // How long a stream opened while the show is under way plays steadily
    // before it joins the show: a server's first answers on a new stream's
    // timing can be off by a graph cycle, or by all a sink just started
    // holds.
    static constexpr std::chrono::nanoseconds rejoin_settling = std::chrono::milliseconds(500);

    SoundStream() = default;
    ~SoundStream() override;
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // What an output's device is opened on, to call back into.
    BlockPath& path() { return path_; }
    // Plays through `device`, opened on path(): writes to it from a thread
    // of the stream's own unless its API calls back from one of its own,
    // and returns once it has taken its first block. False, with `problem`
    // saying why, if it fails or takes none within SoundDevice::connect_time.
    bool start(std::unique_ptr<SoundDevice> device, std::string& problem);

    // Whether the stream has failed for good, and why, if its API said.
    bool failed() const { return path_.news().state() == StreamNews::State::failed; }
    std::string failure() const;
    // For a stream opened while the show is under way, in place of one that
    // failed: waits until it plays steadily, and has for rejoin_settling,
    // or until `give_up`, and gets it ready to write the show's sound at
    // once.
    void settle_to_rejoin(ShowTime give_up);
    // Then, before it is handed the show's tones: it joins the show with
    // its sound heard `lag` after its place, as the show's text is, its
    // wave at `phase` where the first tone handed to it begins.
    void rejoin(std::chrono::nanoseconds lag, unsigned phase) { path_.feed().rejoin(lag, phase); }

    void wait_until_ready(ShowTime give_up) override;
    void play(const ScheduledTone& tone) override { path_.feed().play(tone); }
    void begin_show() override { device_->show_begins(); }
    void end() override { path_.feed().end(); }
    void finish() override;
    std::chrono::nanoseconds lag() const override { return path_.feed().lag(); }
    std::chrono::nanoseconds written_ahead() const override { return device_->written_ahead(); }

private:
    // The thread that writes to a push device that has none of its own.
    void write_blocks(PushDevice& device);

    BlockPath path_;
    std::atomic<bool> stopping_{false};
    std::thread writer_;
    // Last: closed first, once nothing writes to it.
    std::unique_ptr<SoundDevice> device_;
};

}  // namespace qx
