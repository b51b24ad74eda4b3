// Tones through ALSA, the kernel's sound devices, where no sound server
// runs: a console without a desktop, a minimal install, a machine whose
// user removed the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "sound/outputs/device_delay_settling.h"
#include "show/show_clock.h"
#include "sound/fed_tone_output.h"

typedef struct _snd_pcm snd_pcm_t;

namespace qx {

// ALSA's `default` device, fed a period at a time by a thread of its own,
// which asks the device each period when the sound it writes will be heard.
// The device plays from the moment it is opened, silence until the show
// begins. The show's thread only hands over tones; the feeder renders them
// from the timetable (see tone_feed.h and tone_track.h) a fixed delay behind
// their place in it.
//
// Until the show begins the feeder keeps only a little silence queued
// (pause_fill_periods), so that the show's first sound, written as soon as
// its first tones are handed over, is heard within that much of the key.
// From then on it keeps the whole buffer full, written as far ahead as the
// show has placed its tones, which is the cover against a busy machine.
//
// A device that runs dry (a busy machine, a qx that was stopped) or was
// suspended is set going again and gets the sound back in step; one that
// fails for good leaves the rest of the show silent.
class AlsaToneOutput final : public FedToneOutput {
public:
    // The device tried, in ALSA's own configuration's terms.
    static constexpr const char* device = "default";

    // Opens the device and starts playing silence on it within half a
    // second. On failure returns null and sets `problem` to a reason that
    // names the device and ALSA's error.
    static std::unique_ptr<AlsaToneOutput> open(std::string& problem);

    ~AlsaToneOutput() override;
    AlsaToneOutput(const AlsaToneOutput&) = delete;
    AlsaToneOutput& operator=(const AlsaToneOutput&) = delete;

    void wait_until_ready(ShowTime give_up) override;
    void begin_show() override;
    std::chrono::nanoseconds written_ahead() const override;

    // How many periods stay queued until the show begins: one to be played
    // while the next is written, and one for the feeder's wake-up.
    static constexpr std::size_t pause_fill_periods = 2;

private:
    AlsaToneOutput(snd_pcm_t* pcm, std::size_t period_samples, std::size_t buffer_samples, int wake);

    // The feeder's thread.
    void feed();
    // Writes the periods the device has room for; false once it failed.
    bool write_periods();
    // Waits until a period is to be written, or the show begins.
    void wait_for_room();
    // The most samples the device is to hold now.
    std::size_t kept_samples() const { return show_fill_ ? buffer_samples_ : pause_fill_periods * period_samples_; }
    // Sets the device going again after `error`; false if it cannot be.
    bool recover(int error);

    bool failed() const override { return failed_.load(); }

    snd_pcm_t* pcm_;
    const std::size_t period_samples_;
    const std::size_t buffer_samples_;
    // Written by the show's thread when the show begins, to wake the feeder.
    const int wake_;
    std::thread feeder_;
    std::atomic<bool> stopping_{false};

    // The feeder's state for the show's thread, published only through
    // atomics: the feeder never waits for the show's thread.
    std::atomic<bool> settled_{false}; // the device plays, and its reported delay has settled
    std::atomic<std::chrono::nanoseconds> write_latency_{std::chrono::nanoseconds::zero()}; // of a period
    std::atomic<bool> failed_{false};

    // The feeder's own.
    std::vector<std::int16_t> samples_;
    std::vector<pollfd> waits_; // the device's descriptors, then wake_
    DeviceDelaySettling settling_;
    bool show_fill_ = false; // the show has begun: the buffer is kept full
};

}  // namespace qx
