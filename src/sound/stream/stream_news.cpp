/*
 * Publishes a stream's progress as a state that only moves forward, which the show's thread polls,
 * woken sooner by fail() or tell().
 */
#include "sound/stream/stream_news.h"

namespace qx {

namespace {

// How often the show's thread looks for a sound thread's news.
constexpr std::chrono::milliseconds news_poll(5);

}  // namespace

void StreamNews::took_block(std::chrono::nanoseconds latency)
{
    // Stored before the state, so that whoever sees the stream running also finds its latency.
    latency_.store(latency);
    move_on(State::running);
}

void StreamNews::move_on(State to)
{
    State now = state_.load();
    // A failed exchange reloads `now`, so a block taken after steady or failed leaves that state
    // alone.
    while (now < to && !state_.compare_exchange_weak(now, to)) {
    }
}

void StreamNews::fail(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load() != State::failed)
        failure_ = reason;
    failed();
    told_.notify_all();
}

void StreamNews::tell()
{
    std::lock_guard<std::mutex> lock(mutex_);
    told_.notify_all();
}

std::string StreamNews::failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

bool StreamNews::wait_until(ShowTime give_up, const std::function<bool()>& done) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // took_block() and steady() notify nobody, hence the timed wait.
    while (!done() && state() != State::failed && ShowClock::now() < give_up)
        told_.wait_for(lock, news_poll);
    return done() && state() != State::failed;
}

}  // namespace qx
