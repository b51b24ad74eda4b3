// The contract of the outputs that play through a sound API, and what they
// share, written once.
//
// Each such output opens a stream (or a device) that plays from the moment
// it opens, silence until the show begins, and is fed a block at a time by
// a sound thread: the API's own, or one of the output's. What every output
// does alike is here and in the feed (tone_feed.h): the show's thread
// hands tones to the feed and learns the lag from it, and at the end waits
// for the last tone to be written and heard. An output provides only its
// API's part:
//
// - open(): connect within connect_time (or its API's own time) and start
//   the stream, with feed_.set_block_timing() first where the stream's
//   timing is an estimate;
// - its sound thread's work each block: feed_.take_tones(), then
//   feed_.render() at the moment the block's first sample is heard, then
//   feed_.report_to_show() (feed_.resync() where the stream broke off);
// - wait_until_ready(): wait until the stream says when a block is heard,
//   then feed_.set_block_latency(); or, for an output whose queue of
//   silence can be replaced at the key, wait until the stream says when a
//   sample written in its place is heard, then feed_.set_first_latency(),
//   and in begin_show() write the show's first sound in place of that
//   silence, with written_ahead() the queue;
// - failed(): whether the stream has failed for good;
// - where its sound thread's news reaches the show's thread otherwise than
//   through atomics (libpulse's main loop), or a stream must be told to play
//   out what it holds, wait_until_played_out().
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "show/show_clock.h"
#include "sound/tone_feed.h"
#include "sound/tone_output.h"

namespace qx {

class FedToneOutput : public ToneOutput {
public:
    void play(const ScheduledTone& tone) final { feed_.play(tone); }
    void end() final { feed_.end(); }
    void finish() final;
    std::chrono::nanoseconds lag() const final { return feed_.lag(); }

protected:
    // A sound server that has not answered by then is not going to be of
    // use.
    static constexpr std::chrono::nanoseconds connect_time = std::chrono::milliseconds(2000);

    // Whether the stream has failed for good. From the show's thread, with
    // news_mutex() held where the default wait_for_sound() calls it.
    virtual bool failed() const = 0;

    // Waits until `done()`, the stream fails, or `give_up`; says whether it
    // came to `done` with the stream still good. This one looks every few
    // milliseconds, as a sound thread that must not wait for a lock tells
    // its news through atomics only, and at once when an API's thread that
    // may take a lock calls tell_news(); `done` and failed() are asked with
    // news_mutex() held.
    bool wait_for_sound(ShowTime give_up, const std::function<bool()>& done);
    // At the end: waits until `written()` (the last tone is written) and the
    // stream has played out what it holds, or the stream fails, or
    // `give_up`; says whether it came to that with the stream still good.
    // This one waits with wait_for_sound() for `written`, for a stream that
    // plays all it was given without being told.
    virtual bool wait_until_played_out(ShowTime give_up, const std::function<bool()>& written);
    // For an API's thread that may take a lock (never a real-time one):
    // with news_mutex() held, wakes wait_for_sound() to look again.
    void tell_news() { news_.notify_all(); }
    std::mutex& news_mutex() const { return news_mutex_; }

    ToneFeed feed_;

private:
    mutable std::mutex news_mutex_;
    std::condition_variable news_;
};

}  // namespace qx
