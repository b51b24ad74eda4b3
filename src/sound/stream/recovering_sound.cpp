/*
 * Plays a show through one stream at a time and replaces that stream when it fails. Calls from the
 * show are passed to the current stream under `mutex_`, while a watcher thread polls it, closes a
 * failed one and opens another through `open_`. Each tone is also remembered with the wave phase
 * it starts on, so that a stream opened mid-show can take up the timetable. While there is no
 * stream, the lag and the written-ahead time last known stand in for its own.
 */
#include "sound/stream/recovering_sound.h"

#include <cstdio>

#include "sound/sound_start_wait.h"
#include "sound/tone_queue.h"
#include "sound/tone_synth.h"

namespace qx {

namespace {

// "12.4 s": a moment of the show, for the story.
std::string seconds_text(std::chrono::nanoseconds length)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(length).count());
    return text;
}

}  // namespace

RecoveringSound::RecoveringSound(std::unique_ptr<SoundStream> first, Opener open)
    : open_(std::move(open)), stream_(std::move(first))
{
    // Kept here so that written_ahead() has an answer while no stream is open. `first` must not be
    // null.
    written_ahead_ = stream_->written_ahead();
    watcher_ = std::thread([this] { watch(); });
}

RecoveringSound::~RecoveringSound()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that the watcher cannot miss it between checking its condition
        // and going to sleep.
        stopping_ = true;
    }
    stop_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

void RecoveringSound::wait_until_ready(ShowTime give_up)
{
    std::shared_ptr<SoundStream> stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The key: from now on a stream opened again joins the show.
        show_ = Show::under_way;
        show_began_ = ShowClock::now();
        // Until this is cleared, let_go_if_failed() leaves even a failed stream in place. The wait
        // runs off the lock on a shared copy, so play() and lag() are not held up by it.
        waiting_on_stream_ = true;
        stream = stream_;
    }
    if (stream != nullptr)
        stream->wait_until_ready(give_up);
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_on_stream_ = false;
}

void RecoveringSound::play(const ScheduledTone& tone)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Remembered even with no stream open: try_again() hands it on. `phase_` then moves to where
    // the next tone starts.
    placed_.push_back({tone, phase_});
    phase_ = ToneSynth::phase_after(phase_, tone.hertz, ToneSynth::samples_for(tone.milliseconds));
    if (placed_.size() > ToneQueue::capacity)
        placed_.pop_front();
    if (stream_ != nullptr)
        stream_->play(tone);
}

void RecoveringSound::begin_show()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tones_begun_ = true;
    if (stream_ != nullptr)
        stream_->begin_show();
}

void RecoveringSound::end()
{
    std::lock_guard<std::mutex> lock(mutex_);
    show_ = Show::ended;
    if (stream_ != nullptr)
        stream_->end();
}

void RecoveringSound::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        show_ = Show::ended;
        stopping_ = true;
    }
    stop_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
    // With the watcher joined, nothing replaces the stream any more, so it can play out without
    // the lock. A failed one is let go instead, which counts the loss for story().
    if (stream_ != nullptr && !stream_->failed()) {
        stream_->finish();
        return;
    }
    if (stream_ != nullptr)
        let_go_if_failed();
}

std::chrono::nanoseconds RecoveringSound::lag() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_ != nullptr ? stream_->lag() : lost_lag_;
}

std::chrono::nanoseconds RecoveringSound::written_ahead() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_ahead_;
}

std::string RecoveringSound::story() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (losses_ == 0)
        return {};
    // For example "the sound was lost 2 times, first 12.4 s into the show; the last time it came
    // back 1.5 s later".
    std::string story = "the sound was lost ";
    if (losses_ > 1)
        story += std::to_string(losses_) + " times, first ";
    story += first_lost_before_show_ ? "before the show" : seconds_text(first_lost_ - show_began_) + " into the show";
    if (!first_reason_.empty())
        story += " (" + first_reason_ + ")";
    story += losses_ > 1 ? "; the last time it " : " and ";
    story += stream_ != nullptr ? "came back " + seconds_text(last_gap_) + " later" : "did not come back";
    return story;
}

void RecoveringSound::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        stop_.wait_for(lock, watch_interval, [this] { return stopping_; });
        if (stopping_)
            break;
        if (std::shared_ptr<SoundStream> failed = let_go_if_failed()) {
            // Closed here, off the lock: it may take a while.
            lock.unlock();
            failed.reset();
            lock.lock();
            continue;
        }
        if (stream_ == nullptr && show_ != Show::ended && ShowClock::now() >= next_try_) {
            // try_again() takes the lock itself, and opening a device may be slow.
            lock.unlock();
            try_again();
            lock.lock();
        }
    }
}

// Needs `mutex_` held while the watcher runs. The caller gets the failed stream and so decides
// where it is closed.
std::shared_ptr<SoundStream> RecoveringSound::let_go_if_failed()
{
    if (stream_ == nullptr || !stream_->failed() || waiting_on_stream_)
        return nullptr;
    const ShowTime now = ShowClock::now();
    if (losses_++ == 0) {
        first_lost_ = now;
        first_lost_before_show_ = show_ == Show::pause;
        first_reason_ = stream_->failure();
    }
    last_lost_ = now;
    // Read before the stream goes: lag() answers with it meanwhile, and the next stream rejoins
    // with it.
    lost_lag_ = stream_->lag();
    next_try_ = now;
    std::shared_ptr<SoundStream> failed;
    failed.swap(stream_);
    return failed;
}

void RecoveringSound::try_again()
{
    std::string problem;
    std::unique_ptr<SoundStream> fresh = open_(problem);
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted from the end of the attempt, however long opening took.
    next_try_ = ShowClock::now() + retry_interval;
    if (fresh == nullptr || stopping_ || show_ == Show::ended)
        return;
    if (show_ != Show::pause) {
        // It joins the show where the timetable is when it is heard, heard
        // as far behind it as the text is, once it plays steadily: waited
        // for off the lock. It is handed the tones still to be heard then,
        // its wave running on from the first of them.
        lock.unlock();
        fresh->settle_to_rejoin(ShowClock::now() + sound_start_wait);
        lock.lock();
        // The show may have ended during the unlocked wait.
        if (stopping_ || show_ == Show::ended)
            return;
        // With a lag of 80 ms at 10.00 s, 9.92 s is being heard: a tone ending at 9.92 s is
        // skipped, one ending at 9.95 s handed over.
        const ShowTime heard_now = ShowClock::now() - lost_lag_;
        auto first = placed_.begin();
        while (first != placed_.end() && first->tone.ends() <= heard_now)
            ++first;
        fresh->rejoin(lost_lag_, first != placed_.end() ? first->phase : phase_);
        for (auto placed = first; placed != placed_.end(); ++placed)
            fresh->play(placed->tone);
        if (tones_begun_)
            fresh->begin_show();
    }
    written_ahead_ = fresh->written_ahead();
    last_gap_ = ShowClock::now() - last_lost_;
    // Under the same lock as the handover, so that a tone from play() is neither missed nor handed
    // over twice.
    stream_ = std::move(fresh);
}

}  // namespace qx
