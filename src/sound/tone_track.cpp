#include "tone_track.h"

#include <algorithm>

namespace qx {

namespace {

// The sample of the timetable at which `moment` falls. Tones that follow
// each other by whole milliseconds stay 48 samples a millisecond apart.
std::int64_t sample_at(ShowTime moment)
{
    return frames_for(moment.time_since_epoch());
}

// How long `samples` samples last, rounded up.
std::chrono::nanoseconds length_of(std::int64_t samples)
{
    return std::chrono::ceil<std::chrono::nanoseconds>(SampleTime(samples));
}

// When sample `sample` of the timetable falls, rounded up.
ShowTime moment_of(std::int64_t sample)
{
    return ShowTime(length_of(sample));
}

std::int64_t first_sample(const ScheduledTone& tone)
{
    return sample_at(tone.begins);
}

std::int64_t end_sample(const ScheduledTone& tone)
{
    return first_sample(tone) + static_cast<std::int64_t>(ToneSynth::samples_for(tone.milliseconds));
}

}  // namespace

bool ToneTrack::fallen_behind(ShowTime now) const
{
    const ShowTime next_due = moment_of(next_ - held_back_) + delay_;
    return positioned_ && next_due < now - drift_limit;
}

void ToneTrack::begin(std::chrono::nanoseconds delay)
{
    begun_ = true;
    delay_ = delay;
}

void ToneTrack::add(const ScheduledTone& tone)
{
    if (tones_.full())
        return;
    if (tones_.empty() && !positioned_)
        wave_at_ = first_sample(tone);
    tones_.push_back(tone);
    last_end_ = tone.ends();
}

std::size_t ToneTrack::render(ShowTime heard_at, std::int16_t* out, std::size_t count)
{
    if (!begun_) {
        std::fill(out, out + count, 0);
        return count;
    }
    const bool placing = !positioned_;
    if (placing) {
        if (!placed_ && !tones_.empty()) {
            const std::int64_t late = sample_at(heard_at - delay_) - first_sample(tones_.front());
            if (late > 0 && late <= frames_for(start_slack))
                delay_ += length_of(late);
        }
        const std::int64_t due = sample_at(heard_at - delay_);
        const std::int64_t limit = frames_for(drift_limit);
        // Where on the timetable the next sample written falls: after the
        // silence still owed.
        const std::int64_t position = next_ - held_back_;
        if (!placed_ || due > position + limit) {
            // The first sound of the show, or the stream fell behind: what
            // should have been heard by now is dropped.
            next_ = due;
            held_back_ = 0;
        } else if (due < position - limit) {
            // The stream plays sooner than it did: hold the show back with
            // silence.
            held_back_ = next_ - due;
        }
        positioned_ = true;
        placed_ = true;
    }
    std::size_t written = static_cast<std::size_t>(std::min<std::int64_t>(held_back_, static_cast<std::int64_t>(count)));
    std::fill(out, out + written, 0);
    held_back_ -= static_cast<std::int64_t>(written);

    while (written < count) {
        drop_tones_over();
        if (tones_.empty())
            break; // the next tone is not placed yet, or the show is over
        const ScheduledTone& tone = tones_.front();
        const std::size_t room = count - written;
        if (next_ < first_sample(tone)) {
            // A gap in the timetable (the show was stopped), or the delay
            // before the first tone.
            std::size_t gap = static_cast<std::size_t>(std::min<std::int64_t>(first_sample(tone) - next_, room));
            std::fill(out + written, out + written + gap, 0);
            written += gap;
            next_ += static_cast<std::int64_t>(gap);
            continue;
        }
        std::int64_t from = std::max(wave_at_, first_sample(tone));
        if (from < next_)
            synth_.skip(tone.hertz, static_cast<std::size_t>(next_ - from));
        std::size_t part = static_cast<std::size_t>(std::min<std::int64_t>(end_sample(tone) - next_, room));
        synth_.render(tone.hertz, out + written, part);
        written += part;
        next_ += static_cast<std::int64_t>(part);
        wave_at_ = next_;
    }
    drop_tones_over();
    // Nothing written: the stream may run dry before the next tone comes,
    // so that tone is placed afresh; and a place found by this render holds
    // only for a sample written now. Where the stream tells of each time it
    // runs dry, sound once written is followed on from instead: the
    // server's word on when, asked again, would only move it by the word's
    // error, and after PulseAudio ran dry once that word is a single
    // answer, off by over 20 ms now and then on a busy machine, which left
    // that much silence among the clicks.
    if (written == 0 && (placing || !breaks_told_))
        positioned_ = false;
    return written;
}

void ToneTrack::skip(std::size_t count)
{
    if (!begun_ || !placed_)
        return;
    const auto owed = std::min(held_back_, static_cast<std::int64_t>(count));
    held_back_ -= owed;
    next_ += static_cast<std::int64_t>(count) - owed;
}

void ToneTrack::drop_tones_over()
{
    // Tones that end before the next sample are over: heard, or dropped with
    // the wave run on over them as if they had been heard.
    while (!tones_.empty() && end_sample(tones_.front()) <= next_) {
        const ScheduledTone& over = tones_.front();
        std::int64_t from = std::max(wave_at_, first_sample(over));
        if (from < end_sample(over))
            synth_.skip(over.hertz, static_cast<std::size_t>(end_sample(over) - from));
        wave_at_ = std::max(wave_at_, end_sample(over));
        tones_.pop_front();
    }
}

}  // namespace qx
