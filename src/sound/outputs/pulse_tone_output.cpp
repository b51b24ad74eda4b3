#include "pulse_tone_output.h"

#include <algorithm>
#include <cstdint>
#include <pulse/pulseaudio.h>

#include "show_clock.h"
#include "pulse_stream_setup.h"
#include "pulse_usec.h"
#include "signals_blocked.h"

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A server that has not answered by then is not going to be of use.
constexpr nanoseconds connect_time = milliseconds(2000);

// A running server answers a question within milliseconds. One that has not
// answered by then is stalled, not settling: the show goes on at once, on
// the latency the stream asked for, and its sound joins in step when the
// server wakes.
constexpr nanoseconds answer_time = milliseconds(250);

// Beyond this, a server's latency is taken for a hiccup, not for how it
// plays.
constexpr nanoseconds longest_latency = milliseconds(500);

// How long `bytes` of the stream last.
nanoseconds stream_time(std::int64_t bytes)
{
    return from_usec(
        pa_bytes_to_usec(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)), &pulse_sample_spec));
}

// The libpulse main loop keeps its own clock, the monotonic one, counted
// in microseconds.
pa_usec_t loop_time(ShowTime moment)
{
    const nanoseconds from_now = std::max(moment - ShowClock::now(), nanoseconds::zero());
    return pa_rtclock_now() + to_usec(from_now);
}

}  // namespace

std::unique_ptr<PulseToneOutput> PulseToneOutput::open(std::string& problem)
{
    std::unique_ptr<PulseToneOutput> output(new PulseToneOutput());
    output->loop_ = pa_threaded_mainloop_new();
    if (output->loop_ == nullptr) {
        problem = pa_strerror(PA_ERR_INTERNAL);
        return nullptr;
    }
    // The sound thread takes no signals: they are the show's thread's to
    // handle.
    int started;
    {
        SignalsBlocked blocked;
        started = pa_threaded_mainloop_start(output->loop_);
    }
    if (started < 0) {
        problem = pa_strerror(PA_ERR_INTERNAL);
        return nullptr;
    }
    pa_threaded_mainloop_lock(output->loop_);
    bool connected = output->connect(problem);
    pa_threaded_mainloop_unlock(output->loop_);
    if (!connected)
        return nullptr;
    return output;
}

PulseToneOutput::~PulseToneOutput()
{
    if (loop_ == nullptr)
        return;
    pa_threaded_mainloop_stop(loop_);
    timing_.reset();
    flush_.reset();
    drain_.reset();
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

bool PulseToneOutput::connect(std::string& problem)
{
    const ShowTime give_up = ShowClock::now() + connect_time;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "qx");
    if (context_ == nullptr) {
        problem = pa_strerror(PA_ERR_INTERNAL);
        return false;
    }
    pa_context_set_state_callback(context_, on_context_state, this);
    // No autospawn: a show must not leave a sound server behind.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    wait_until(give_up, [this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        problem = pa_strerror(failed() ? pa_context_errno(context_) : PA_ERR_TIMEOUT);
        return false;
    }

    // Asked before the stream exists: an unconnected stream counts as
    // failed, and waiting for the answer would end at once.
    const StreamSetup setup = setup_for(server_name(give_up));
    queue_ = setup.queue;
    request_ = setup.request;
    smoothed_timing_ = setup.smoothed_timing;
    // The server's reports are estimates.
    feed_.follow_on(setup.underflows_reported);

    stream_ = pa_stream_new(context_, "show", &pulse_sample_spec, nullptr);
    if (stream_ == nullptr) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_started_callback(stream_, on_started, this);
    pa_stream_set_underflow_callback(stream_, on_underflow, this);
    pa_stream_set_write_callback(stream_, on_writable, this);
    pa_stream_set_latency_update_callback(stream_, on_latency_update, this);
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(to_usec(setup.queue), &pulse_sample_spec));
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(to_usec(setup.request), &pulse_sample_spec));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, setup.flags, nullptr, nullptr) < 0) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    wait_until(give_up, [this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        problem = pa_strerror(failed() ? pa_context_errno(context_) : PA_ERR_TIMEOUT);
        return false;
    }
    return true;
}

std::string PulseToneOutput::server_name(ShowTime give_up)
{
    struct Answer {
        std::string name;
        bool given = false;
        pa_threaded_mainloop* loop;
    } answer;
    answer.loop = loop_;
    pa_operation* question = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* server, void* data) {
            auto* answer = static_cast<Answer*>(data);
            if (server != nullptr && server->server_name != nullptr)
                answer->name = server->server_name;
            answer->given = true;
            pa_threaded_mainloop_signal(answer->loop, 0);
        },
        &answer);
    wait_until(give_up, [&answer] { return answer.given; });
    if (question != nullptr) {
        // Not to be answered any more: the answer's place goes away.
        pa_operation_cancel(question);
        pa_operation_unref(question);
    }
    return answer.name;
}

template <typename Done>
void PulseToneOutput::wait_until(ShowTime give_up, Done done)
{
    deadline_passed_ = false;
    pa_time_event* deadline = pa_context_rttime_new(context_, loop_time(give_up), on_deadline, this);
    while (!done() && !failed() && !deadline_passed_)
        pa_threaded_mainloop_wait(loop_);
    if (deadline != nullptr)
        pa_threaded_mainloop_get_api(loop_)->time_free(deadline);
}

bool PulseToneOutput::failed() const
{
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))
           || (stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
}

void PulseToneOutput::wait_until_ready(ShowTime give_up)
{
    pa_threaded_mainloop_lock(loop_);
    wait_until(give_up, [this] { return playing_; });
    // A block is asked for when the queue less a request is still to play,
    // as far as the stream's setup goes; once the server has answered, the
    // next block asked for says how long it takes to be heard.
    nanoseconds block_latency = queue_ - request_;
    auto block_samples = static_cast<std::size_t>(frames_for(request_));
    if (playing_ && !failed()) {
        const ShowTime answer_by = ShowClock::now() + answer_time;
        const unsigned answers = timing_answers_;
        request_timing();
        wait_until(answer_by, [this, answers] { return timing_answers_ != answers; });
        const unsigned blocks = blocks_written_;
        if (timing_answers_ != answers)
            wait_until(answer_by + request_, [this, blocks] { return blocks_written_ != blocks; });
        if (blocks_written_ != blocks) {
            block_latency = std::clamp(block_latency_, block_latency, longest_latency);
            block_samples = std::max(block_samples_, block_samples);
        }
    }
    feed_.ready(block_latency, block_samples);
    pa_threaded_mainloop_unlock(loop_);
}

void PulseToneOutput::play(const ScheduledTone& tone)
{
    feed_.play(tone);
}

void PulseToneOutput::end()
{
    feed_.end();
}

void PulseToneOutput::finish()
{
    feed_.finish([this](ShowTime give_up, auto done) {
        pa_threaded_mainloop_lock(loop_);
        // Written, and then played out of the server's queue.
        wait_until(give_up, [this, &done] { return done() && drained_; });
        const bool played_out = done() && drained_ && !failed();
        pa_threaded_mainloop_unlock(loop_);
        return played_out;
    });
}

nanoseconds PulseToneOutput::lag() const
{
    return feed_.lag();
}

void PulseToneOutput::fill()
{
    // Once the last tone is written, the server only plays out what it
    // holds.
    if (feed_.finished())
        return;
    write_what_is_due();
    if (feed_.publish()) {
        // As soon as the last sound is written: PipeWire's PulseAudio
        // service holds back the last part of a stream that is less than a
        // request until it is told that no more will come, and a show that
        // tells it only once the sound should have been heard loses that
        // part.
        if (!failed())
            drain_.reset(pa_stream_drain(stream_, on_drained, this));
        pa_threaded_mainloop_signal(loop_, 0);
    }
}

void PulseToneOutput::write_what_is_due()
{
    std::size_t bytes = pa_stream_writable_size(stream_);
    // A flush under way is followed by a fill of its own.
    if (bytes == 0 || bytes == static_cast<std::size_t>(-1) || flush_.running())
        return;
    const ShowTime asked_at = ShowClock::now();
    feed_.take_tones();
    // Placing sound takes the stream's timing as it is now: ask, and fill
    // once the answer is in.
    if (feed_.needs_placing() && !(smoothed_timing_ ? timing_fresh_ : !answers_.empty())) {
        request_timing();
        return;
    }
    // The first sample written now is heard once the queue ahead of it has
    // played.
    const ShowTime heard_at = when_heard_next();
    timing_fresh_ = false;

    void* memory = nullptr;
    if (pa_stream_begin_write(stream_, &memory, &bytes) < 0 || memory == nullptr)
        return;
    const std::size_t count = feed_.render(heard_at, static_cast<std::int16_t*>(memory), bytes / sizeof(std::int16_t));
    if (count == 0) {
        pa_stream_cancel_write(stream_);
        return;
    }
    pa_stream_write(stream_, memory, count * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE);
    block_latency_ = heard_at - asked_at;
    block_samples_ = count;
    ++blocks_written_;
    // For a show's thread that waits to learn the block's latency.
    pa_threaded_mainloop_signal(loop_, 0);
    // After a flush the server would wait for a full queue before it plays
    // again, which a show that is only catching up may not give it for a
    // while (or, at its end, ever).
    if (restart_) {
        restart_ = false;
        if (pa_operation* trigger = pa_stream_trigger(stream_, nullptr, nullptr))
            pa_operation_unref(trigger);
    }
}

void PulseToneOutput::request_timing()
{
    // One question at a time; one that was dropped (a flush cancels it) is
    // asked again.
    if (!timing_.running())
        timing_.reset(pa_stream_update_timing_info(stream_, on_timing, this));
}

void PulseToneOutput::note_answer()
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    pa_usec_t latency = 0;
    int negative = 0;
    if (smoothed_timing_ || timing == nullptr || timing->write_index_corrupt
        || pa_stream_get_latency(stream_, &latency, &negative) < 0)
        return;
    answers_.add(ShowClock::now() + from_usec(latency) - stream_time(timing->write_index));
}

ShowTime PulseToneOutput::when_heard_next() const
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr)
        return ShowClock::now();
    if (smoothed_timing_ && !flushed_)
        return ShowClock::now() + stream_latency();
    if (answers_.empty()) {
        // The latest answer as it stands, unsmoothed: where the stream was
        // then, and how far it has written since.
        const nanoseconds played = stream_time(timing->read_index)
                                   + (timing->playing ? from_usec(timing->transport_usec) : nanoseconds::zero())
                                   - from_usec(timing->sink_usec);
        return ShowClock::now() + std::max(stream_time(timing->write_index) - played, nanoseconds::zero());
    }
    return answers_.stream_start() + stream_time(timing->write_index);
}

nanoseconds PulseToneOutput::stream_latency() const
{
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0)
        return nanoseconds::zero();
    return negative ? -from_usec(latency) : from_usec(latency);
}

void PulseToneOutput::on_timing(pa_stream* /*stream*/, int success, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    // Done, though libpulse counts it as running until this returns: a
    // fill that needs another answer asks again.
    output->timing_.reset();
    output->timing_fresh_ = success != 0;
    output->timing_answers_ += success != 0;
    pa_threaded_mainloop_signal(output->loop_, 0);
    output->fill();
}

void PulseToneOutput::on_latency_update(pa_stream* /*stream*/, void* self)
{
    static_cast<PulseToneOutput*>(self)->note_answer();
}

void PulseToneOutput::on_context_state(pa_context* /*context*/, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseToneOutput*>(self)->loop_, 0);
}

void PulseToneOutput::on_stream_state(pa_stream* /*stream*/, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseToneOutput*>(self)->loop_, 0);
}

void PulseToneOutput::on_started(pa_stream* /*stream*/, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->playing_ = true;
    output->answers_.clear();
    // After a late start or an underflow, the sound queued meanwhile is
    // heard later than it was meant to be.
    output->feed_.resync();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseToneOutput::on_underflow(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->feed_.resync();
    output->answers_.clear();
    // What the server still holds from before it ran dry (a stopped qx
    // leaves some behind) belongs to a moment that has passed.
    if (output->feed_.mid_show() && !output->flush_.running())
        output->flush_.reset(pa_stream_flush(stream, on_flushed, self));
}

void PulseToneOutput::on_flushed(pa_stream* /*stream*/, int /*success*/, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    // Done, though libpulse counts it as running until this returns.
    output->flush_.reset();
    output->restart_ = true;
    output->flushed_ = true;
    output->answers_.clear();
    output->fill();
}

void PulseToneOutput::on_writable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self)
{
    static_cast<PulseToneOutput*>(self)->fill();
}

void PulseToneOutput::on_deadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                                  void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->deadline_passed_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseToneOutput::on_drained(pa_stream* /*stream*/, int /*success*/, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->drained_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
}

}  // namespace qx
