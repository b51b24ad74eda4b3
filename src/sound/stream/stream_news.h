// What a stream's sound thread tells the show's thread: how far the stream
// has come, and how long after it is written the latest block is heard.
//
// A sound thread may be a real-time one, which must never wait for a lock
// the show's thread may hold: it tells its news through atomics only, and
// the show's thread looks for them every few milliseconds. An API's thread
// that may take a lock (never a real-time one) can also wake the show's
// thread at once and say why a stream failed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "show/show_clock.h"

namespace qx {

class StreamNews {
public:
    // How far the stream has come; it only moves on, to the next state or
    // to `failed`.
    enum class State {
        starting, // opened: no block taken yet
        running,  // it takes blocks, but when they are heard is still settling
        steady,   // when each block is heard can place the show's sound
        failed,   // for good
    };

    State state() const { return state_.load(); }
    // How long after it was written (or asked for) the latest block's sound
    // is heard, past its place: what the show's sound is heard after when it
    // begins. 0 until a block is taken.
    std::chrono::nanoseconds latency() const { return latency_.load(); }

    // The sound thread, no lock, no allocation.

    // A block was taken, heard `latency` after it was written.
    void took_block(std::chrono::nanoseconds latency);
    // When each block is heard has settled.
    void steady() { move_on(State::steady); }
    // The stream failed for good.
    void failed() { move_on(State::failed); }

    // An API's thread that may take a lock: the stream failed for good, for
    // `reason`; the show's thread learns it at once.
    void fail(const std::string& reason);
    // Wakes the show's thread to look again.
    void tell();
    // Why the stream failed, if it was told.
    std::string failure() const;

    // The show's thread: waits until `done()` (asked with the news's lock
    // held, so that it reads only what the sound thread publishes), the
    // stream fails, or `give_up`; says whether it came to `done` with the
    // stream still good.
    bool wait_until(ShowTime give_up, const std::function<bool()>& done) const;

private:
    void move_on(State to);

    std::atomic<State> state_{State::starting};
    std::atomic<std::chrono::nanoseconds> latency_{std::chrono::nanoseconds::zero()};
    mutable std::mutex mutex_;
    mutable std::condition_variable told_;
    std::string failure_; // with mutex_ held

    static_assert(std::atomic<State>::is_always_lock_free
                      && std::atomic<std::chrono::nanoseconds>::is_always_lock_free,
                  "a real-time thread must not wait for a lock");
};

}  // namespace qx
