#include "sound/tone_track.h"

#include <algorithm>

namespace qx {

namespace {

// The sample of the timetable at which `moment` falls. Tones that follow
// each other by whole milliseconds stay ToneSynth::samples_for(1) samples a
// millisecond apart.
std::int64_t sample_at(ShowTime moment)
{
    return samples_in(moment.time_since_epoch());
}

// When sample `sample` of the timetable falls, rounded up.
ShowTime moment_of(std::int64_t sample)
{
    return ShowTime(duration_of_samples(sample));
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
    return place_ == Place::following && next_due < now - drift_limit;
}

void ToneTrack::begin(std::chrono::nanoseconds delay)
{
    place_ = Place::first;
    delay_ = delay;
}

void ToneTrack::rejoin(std::chrono::nanoseconds delay, unsigned phase)
{
    place_ = Place::afresh;
    delay_ = delay;
    synth_.set_phase(phase);
}

void ToneTrack::follow_latency(ShowTime heard_at)
{
    if (place_ != Place::following)
        return;
    const std::chrono::nanoseconds heard_after = heard_at - moment_of(next_ - held_back_);
    const std::chrono::nanoseconds off = heard_after - delay_;
    if (off > latency_tolerance || off < -latency_tolerance)
        delay_ = heard_after;
}

void ToneTrack::resync()
{
    if (place_ == Place::following)
        place_ = Place::afresh;
}

void ToneTrack::add(const ScheduledTone& tone)
{
    if (tones_.full())
        return;
    if (tones_.empty() && place_ != Place::following)
        wave_at_ = first_sample(tone);
    tones_.push_back(tone);
    last_end_ = tone.ends();
}

void ToneTrack::place(ShowTime heard_at)
{
    if (place_ == Place::first && !tones_.empty()) {
        const std::int64_t late = sample_at(heard_at - delay_) - first_sample(tones_.front());
        if (late > 0 && late <= samples_in(start_slack))
            delay_ += duration_of_samples(late);
    }
    const std::int64_t due = sample_at(heard_at - delay_);
    const std::int64_t limit = samples_in(drift_limit);
    // Where on the timetable the next sample written falls: after the
    // silence still owed.
    const std::int64_t position = next_ - held_back_;
    if (place_ == Place::first || due > position + limit) {
        // The first sound of the show, or the stream fell behind: what
        // should have been heard by now is dropped.
        next_ = due;
        held_back_ = 0;
    } else if (due < position - limit) {
        // The stream plays sooner than it did: hold the show back with
        // silence.
        held_back_ = next_ - due;
    }
    place_ = Place::following;
}

std::size_t ToneTrack::render(ShowTime heard_at, std::int16_t* out, std::size_t count)
{
    if (place_ == Place::before_show) {
        std::fill(out, out + count, 0);
        return count;
    }
    if (timing_ == BlockTiming::exact)
        resync();
    const bool placing = place_ != Place::following;
    if (placing)
        place(heard_at);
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
    // Nothing written: a place found by this render holds only for a sample
    // written now; and see BlockTiming.
    if (written == 0 && (placing || timing_ != BlockTiming::estimated_underflows_reported))
        place_ = Place::afresh;
    return written;
}

void ToneTrack::skip(std::size_t count)
{
    if (place_ == Place::before_show || place_ == Place::first)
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
