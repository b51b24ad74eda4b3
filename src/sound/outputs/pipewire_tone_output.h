// Tones through PipeWire's own API, where PipeWire is the session's sound
// server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <spa/utils/hook.h>
#include <string>

#include "show/show_clock.h"
#include "sound/fed_tone_output.h"

struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_stream;
struct pw_thread_loop;

namespace qx {

// One playback stream, fed a graph cycle at a time (the latency it asks
// for, if no other stream asks for less) by PipeWire's real-time thread, which asks
// for each cycle's sound as the graph needs it and says when it will be
// heard. The stream plays from the moment it is connected, silence until
// the show begins. The show's thread only hands over tones; the stream
// renders them from the timetable (see tone_feed.h and tone_track.h) a
// fixed delay behind their place in it.
//
// The output falls silent only when the stream or the connection fails; a
// graph that misses cycles, or a qx that was stopped, gets the sound again,
// in step, at the next cycle.
class PipeWireToneOutput final : public FedToneOutput {
public:
    // Connects to the session's PipeWire, if it plays sound (it has an
    // audio sink), and starts a stream on it within about two seconds. On
    // failure returns null and sets `problem` to the reason, or leaves it
    // empty if no PipeWire runs.
    static std::unique_ptr<PipeWireToneOutput> open(std::string& problem);

    ~PipeWireToneOutput() override;
    PipeWireToneOutput(const PipeWireToneOutput&) = delete;
    PipeWireToneOutput& operator=(const PipeWireToneOutput&) = delete;

    void wait_until_ready(ShowTime give_up) override;

private:
    PipeWireToneOutput() = default;

    // With the thread loop's lock held.
    bool connect(std::string& problem);
    bool find_audio_sink(ShowTime give_up);
    bool start_stream(ShowTime give_up, std::string& problem);

    bool failed() const override { return failed_.load(); }

    // The real-time thread's work each cycle.
    void process();
    // Whether the graph's clock has run on since the last cycle by just
    // what that cycle wrote: no cycle was missed in between.
    bool follows_last_cycle(std::uint64_t ticks, std::uint64_t rate_num, std::uint64_t rate_denom) const;
    // Marks the output failed, with PipeWire's reason.
    void fail(const char* reason);

    // PipeWire's callbacks (see the source).
    struct Events;
    friend struct Events;

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook core_listener_ = {};
    spa_hook registry_listener_ = {};
    spa_hook stream_listener_ = {};
    // Asked and answered on the loop's thread, with its lock held.
    int sync_ = -1;
    bool synced_ = false;
    bool has_audio_sink_ = false;
    bool connection_failed_ = false;

    // The loop's thread tells the show's thread of the stream's state with
    // news_mutex() held. The real-time thread takes no lock: what it shares
    // is atomic.
    bool streaming_ = false;
    std::string error_;
    std::atomic<bool> failed_{false};

    // From the first cycle: how long after the cycle's start its first
    // sample is heard, and how many samples it took.
    std::atomic<bool> cycle_seen_{false};
    std::atomic<std::chrono::nanoseconds> cycle_latency_{std::chrono::nanoseconds::zero()};
    std::atomic<std::size_t> cycle_samples_{0};

    // The real-time thread's own: where the graph's clock stood at the last
    // cycle, and how many samples that cycle wrote.
    std::uint64_t last_ticks_ = 0;
    std::size_t last_samples_ = 0;

    static_assert(std::atomic<std::chrono::nanoseconds>::is_always_lock_free,
                  "the real-time thread must not wait for a lock");
};

}  // namespace qx
