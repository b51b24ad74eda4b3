#include "sound/outputs/pulse_stream_clock.h"

#include <algorithm>
#include <cstdint>
#include <pulse/pulseaudio.h>

#include "sound/outputs/pulse_stream_setup.h"
#include "sound/outputs/pulse_usec.h"
#include "sound/tone_track.h"

namespace qx {

namespace {

using std::chrono::nanoseconds;

// How long `bytes` of the stream last.
nanoseconds stream_time(std::int64_t bytes)
{
    return from_usec(
        pa_bytes_to_usec(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)), &pulse_sample_spec));
}

// How long until a sample written now is heard, by libpulse's smoothed
// clock.
nanoseconds smoothed_latency(pa_stream* stream)
{
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0)
        return nanoseconds::zero();
    return negative ? -from_usec(latency) : from_usec(latency);
}

}  // namespace

void PulseStreamClock::ask(pa_stream_success_cb_t answered, void* data)
{
    // One question at a time; one that was dropped (a flush cancels it) is
    // asked again.
    if (!question_.running())
        question_.reset(pa_stream_update_timing_info(stream_, answered, data));
}

void PulseStreamClock::answered(bool success)
{
    // Done, though libpulse counts it as running until its callback
    // returns: a write that needs another answer asks again.
    question_.reset();
    fresh_ = success;
    answers_ += success;
}

void PulseStreamClock::note_answer()
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    pa_usec_t latency = 0;
    int negative = 0;
    if (smoothed_ || timing == nullptr || timing->write_index_corrupt
        || pa_stream_get_latency(stream_, &latency, &negative) < 0)
        return;
    const nanoseconds sink_change = from_usec(timing->sink_usec) - from_usec(sink_usec_);
    if (sink_change > ToneTrack::latency_tolerance || sink_change < -ToneTrack::latency_tolerance)
        kept_.clear();
    sink_usec_ = timing->sink_usec;
    kept_.add(ShowClock::now() + from_usec(latency) - stream_time(timing->write_index));
}

void PulseStreamClock::flushed()
{
    flushed_ = true;
    kept_.clear();
}

ShowTime PulseStreamClock::heard_next()
{
    fresh_ = false;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr)
        return ShowClock::now();
    if (smoothed_ && !flushed_)
        return ShowClock::now() + smoothed_latency(stream_);
    if (kept_.empty()) {
        // The latest answer as it stands, unsmoothed: where the stream was
        // then, and how far it has written since.
        const nanoseconds played = stream_time(timing->read_index)
                                   + (timing->playing ? from_usec(timing->transport_usec) : nanoseconds::zero())
                                   - from_usec(timing->sink_usec);
        return ShowClock::now() + std::max(stream_time(timing->write_index) - played, nanoseconds::zero());
    }
    return kept_.stream_start() + stream_time(timing->write_index);
}

bool PulseStreamClock::heard_next_trusted() const
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->write_index_corrupt)
        return false;
    if (smoothed_ && !flushed_) {
        pa_usec_t latency = 0;
        int negative = 0;
        return pa_stream_get_latency(stream_, &latency, &negative) >= 0;
    }
    return !kept_.empty();
}

ShowTime PulseStreamClock::heard_in_place()
{
    fresh_ = false;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr)
        return ShowClock::now();
    return ShowClock::now() + from_usec(timing->transport_usec) + from_usec(timing->sink_usec);
}

}  // namespace qx
