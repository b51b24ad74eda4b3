/*
 * Tones are placed on the timetable one by one, collected, and handed to the output in batches
 * just before the calling thread waits. Once a paced terminal exists, its text pacing does that
 * waiting, so characters keep appearing meanwhile. open() has to come before wait_for_sound(),
 * tone() and end(), which need the output.
 */
#include "platform/timed_show.h"

#include "show/show_clock.h"
#include "sound/sound_start_wait.h"

namespace qx {

ShowTime TimedShow::now() const
{
    return ShowClock::now();
}

void TimedShow::sleep_until(ShowTime moment)
{
    qx::sleep_until(moment);
}

std::chrono::nanoseconds TimedShow::lag() const
{
    // Zero while no output is held: before open() and after end().
    return tones_ != nullptr ? tones_->lag() : std::chrono::nanoseconds::zero();
}

ShowTime TimedShow::moment_of_text() const
{
    return schedule_.next_begins(ShowClock::now());
}

std::unique_ptr<TerminalOutputBuffer> TimedShow::paced_terminal(int fd, TerminalCharset charset)
{
    ShowTiming& timing = *this;
    auto terminal = std::make_unique<TerminalOutputBuffer>(fd, charset, timing);
    text_pacing_.emplace(timing, *terminal);
    return terminal;
}

void TimedShow::open(std::unique_ptr<ToneOutput> tones)
{
    tones_ = std::move(tones);
}

void TimedShow::wait_for_sound()
{
    tones_->wait_until_ready(ShowClock::now() + sound_start_wait);
}

void TimedShow::tone(unsigned hertz, unsigned milliseconds)
{
    const ShowTime now = ShowClock::now();
    // The output may be another by now, writing further ahead.
    schedule_.place_ahead(tones_->written_ahead());
    placed_.push_back(schedule_.add(hertz, milliseconds, now));
    // With nothing written ahead the lead is 80 ms: 1 ms clicks pile up to 100 ms, then the wait
    // leaves 80, so about 20 go over per batch.
    if (schedule_.worth_waiting(now)) {
        hand_over_placed();
        wait_until(schedule_.resume_at());
    }
}

std::string TimedShow::end()
{
    // Tones added since the last wait are still in placed_; left there, they would never sound.
    hand_over_placed();
    wait_until(schedule_.end());
    tones_->end();
    if (text_pacing_)
        text_pacing_->show_the_rest();
    tones_->finish();
    std::string story = tones_->story();
    tones_.reset();
    return story;
}

void TimedShow::wait_until(ShowTime moment)
{
    if (text_pacing_)
        text_pacing_->wait_until(moment);
    else
        sleep_until(moment);
}

void TimedShow::hand_over_placed()
{
    for (const ScheduledTone& placed : placed_)
        tones_->play(placed);
    placed_.clear();
    if (!begun_) {
        begun_ = true;
        tones_->begin_show();
    }
}

}  // namespace qx
