// A push device of the tests' own, in place of ALSA's or WASAPI's, on a
// clock the test moves (or, for the stream's own writer thread, the show's
// clock): it holds up to its buffer of samples and plays them in order at
// the show's rate, silence where it has run dry, and it can take less than
// it is given, run dry with or without saying so, report a latency that
// changed, or fail for good. What it played is kept for the test to check
// against the show's wave.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "show/show_clock.h"
#include "sound/stream/sound_device.h"
#include "sound/tone_synth.h"

namespace qx_test {

// A device as ALSA's is set up: 20 ms periods in a 200 ms buffer.
constexpr std::size_t fake_period = 20 * qx::ToneSynth::sample_rate / 1000;
inline const qx::PushDevice::Geometry fake_periods{10 * fake_period, qx::PushDevice::pause_fill_periods * fake_period,
                                                   fake_period, fake_period};

// What a fake device does otherwise than a sound card.
struct FakeDeviceFaults {
    // The most a write takes (a device with little room left takes part).
    std::size_t most_taken = std::numeric_limits<std::size_t>::max();
    // Every so many writes takes nothing (ALSA's -EAGAIN); 0 for none.
    unsigned refuse_every = 0;
    // Whether a device that ran dry says so (ALSA's underrun) at its
    // next room(); otherwise it goes on playing what it is given and
    // its next block is heard later than the last one ended (WASAPI).
    bool tells_underflow = true;
    // Whether it plays on the show's clock, waited on by the stream's
    // writer, rather than the test's.
    bool on_show_clock = false;
};

class FakePushDevice final : public qx::PushDevice {
public:
    using Faults = FakeDeviceFaults;

    // Plays from `start`; `heard` keeps what it plays, and is the test's,
    // reserved, so that playing allocates nothing.
    FakePushDevice(const Geometry& geometry, qx::ShowTime start, std::vector<std::int16_t>& heard, Faults faults = {})
        : PushDevice(geometry), faults_(faults), start_(start), heard_(heard), queue_(geometry.buffer, 0)
    {
    }

    // The test's clock: the device plays `count` samples of what it holds.
    void play(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (queued_ == 0) {
                heard_.push_back(0);
                ran_dry_ = true;
                continue;
            }
            heard_.push_back(queue_[head_]);
            head_ = (head_ + 1) % queue_.size();
            --queued_;
        }
        played_ += count;
    }
    // From now on, what it holds is heard `latency` later than it has been.
    void add_latency(std::chrono::nanoseconds latency) { extra_latency_ += latency; }
    // From now on, it has failed for good.
    void fail() { failed_ = true; }

    std::size_t most_queued_in_pause() const { return most_queued_in_pause_; }
    std::size_t most_queued() const { return most_queued_; }
    unsigned recoveries() const { return recoveries_; }
    std::size_t queued() const { return queued_; }

    qx::ShowTime now() const override
    {
        return faults_.on_show_clock ? qx::ShowClock::now()
                                     : start_ + qx::duration_of_samples(static_cast<std::int64_t>(played_));
    }

    // On the show's clock: sleeps until a period has played, or `longest`,
    // or wake(), and plays what the clock says has played meanwhile.
    bool wait_for_room(qx::ShowPhase /*phase*/, std::chrono::nanoseconds longest) override
    {
        if (!faults_.on_show_clock)
            return true;
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            woken_.wait_for(lock, std::min(longest, qx::duration_of_samples(static_cast<std::int64_t>(geometry().least_block))),
                            [this] { return awake_; });
            awake_ = false;
        }
        const auto due = static_cast<std::size_t>(qx::samples_in(qx::ShowClock::now() - start_));
        if (due > played_)
            play(due - played_);
        return true;
    }
    void wake() override
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        awake_ = true;
        woken_.notify_all();
    }

    bool room(qx::ShowPhase phase, Room& room) override
    {
        if (failed_ || (ran_dry_ && faults_.tells_underflow))
            return false;
        if (phase == qx::ShowPhase::pause)
            most_queued_in_pause_ = std::max(most_queued_in_pause_, queued_);
        most_queued_ = std::max(most_queued_, queued_);
        room = {queued_, queue_.size() - queued_};
        return true;
    }

    bool heard(qx::ShowPhase /*phase*/, bool /*placing*/, qx::BlockHeard& heard) override
    {
        heard.at = now() + qx::duration_of_samples(static_cast<std::int64_t>(queued_)) + extra_latency_;
        heard.flow = ran_dry_ ? qx::BlockFlow::broke_off : qx::BlockFlow::follows_on;
        ran_dry_ = false;
        return true;
    }

    bool write(const std::int16_t* samples, std::size_t count, qx::ShowPhase /*phase*/, std::size_t& taken) override
    {
        taken = 0;
        if (failed_)
            return false;
        ++writes_;
        if (faults_.refuse_every != 0 && writes_ % faults_.refuse_every == 0)
            return true;
        taken = std::min({count, faults_.most_taken, queue_.size() - queued_});
        for (std::size_t i = 0; i < taken; ++i)
            queue_[(head_ + queued_ + i) % queue_.size()] = samples[i];
        queued_ += taken;
        return true;
    }

    bool recover() override
    {
        if (failed_)
            return false;
        ++recoveries_;
        ran_dry_ = false;
        return true;
    }

private:
    const Faults faults_;
    const qx::ShowTime start_;
    std::vector<std::int16_t>& heard_;
    std::vector<std::int16_t> queue_; // a ring
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    std::size_t played_ = 0;
    std::chrono::nanoseconds extra_latency_{0};
    bool ran_dry_ = false;
    std::atomic<bool> failed_{false}; // set from another thread
    unsigned writes_ = 0;
    unsigned recoveries_ = 0;
    std::size_t most_queued_in_pause_ = 0;
    std::size_t most_queued_ = 0;
    std::mutex wake_mutex_;
    std::condition_variable woken_;
    bool awake_ = false;
};

}  // namespace qx_test
