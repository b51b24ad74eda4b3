#include "sound/outputs/pulse_tone_output.h"

#include <algorithm>
#include <cstdint>
#include <pulse/pulseaudio.h>

#include "show/show_clock.h"
#include "sound/outputs/pulse_stream_setup.h"
#include "sound/outputs/pulse_usec.h"
#include "threads/signals_blocked.h"

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A running server answers a question within milliseconds. One that has not
// answered by then is stalled, not settling: the show goes on at once, on
// the latency the stream asked for, and its sound joins in step when the
// server wakes.
constexpr nanoseconds answer_time = milliseconds(250);

// How often the show asks the server how its stream plays, where the sound
// goes by the server's answers: libpulse asks by itself only every second
// and a half, and the text is to follow a sink whose latency changed within
// a second.
constexpr nanoseconds answer_interval = milliseconds(500);

// Beyond this, a server's latency is taken for a hiccup, not for how it
// plays.
constexpr nanoseconds longest_latency = milliseconds(500);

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
    if (asking_ != nullptr)
        pa_threaded_mainloop_get_api(loop_)->time_free(asking_);
    clock_.reset();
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
    setup_ = setup_for(server_name(give_up));
    feed_.set_block_timing(setup_.block_timing);
    clock_.set_smoothed(setup_.smoothed_timing);

    stream_ = pa_stream_new(context_, "show", &pulse_sample_spec, nullptr);
    if (stream_ == nullptr) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    clock_.set_stream(stream_);
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_started_callback(stream_, on_started, this);
    pa_stream_set_underflow_callback(stream_, on_underflow, this);
    pa_stream_set_write_callback(stream_, on_writable, this);
    pa_stream_set_latency_update_callback(stream_, on_latency_update, this);
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(to_usec(setup_.queue), &pulse_sample_spec));
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(to_usec(setup_.request), &pulse_sample_spec));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, setup_.flags, nullptr, nullptr) < 0) {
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
    // Without an answer from the server, a block is asked for when the
    // queue less a request is still to play, as far as the stream's setup
    // goes.
    nanoseconds block_latency = setup_.queue - setup_.request;
    auto block_samples = static_cast<std::size_t>(samples_in(setup_.request));
    if (playing_ && !failed()) {
        const ShowTime answer_by = ShowClock::now() + answer_time;
        const unsigned answers = clock_.answers();
        request_timing();
        wait_until(answer_by, [this, answers] { return clock_.answers() != answers; });
        const bool answered = clock_.answers() != answers && !failed();
        // From now on the first write that carries the show's sound is made
        // in place of the queue, whichever thread makes it: libpulse's, asked
        // for sound as the show's first tones are handed over, or the show's
        // in begin_show().
        replacing_ = answered;
        if (replacing_) {
            feed_.set_first_latency(
                std::clamp(clock_.heard_in_place() - ShowClock::now(), nanoseconds::zero(), longest_latency));
            pa_threaded_mainloop_unlock(loop_);
            return;
        }
        // Once the server has answered, the next block asked for says how
        // long it takes to be heard.
        const unsigned blocks = blocks_written_;
        if (answered)
            wait_until(answer_by + setup_.request, [this, blocks] { return blocks_written_ != blocks; });
        if (blocks_written_ != blocks) {
            block_latency = std::clamp(block_latency_, block_latency, longest_latency);
            block_samples = std::max(block_samples_, block_samples);
        }
    }
    feed_.set_block_latency(block_latency, block_samples);
    pa_threaded_mainloop_unlock(loop_);
}

void PulseToneOutput::begin_show()
{
    pa_threaded_mainloop_lock(loop_);
    if (!setup_.smoothed_timing && asking_ == nullptr)
        asking_ = pa_context_rttime_new(context_, loop_time(ShowClock::now() + answer_interval), on_asking_time, this);
    if (replacing_ && !failed())
        fill();
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseToneOutput::wait_until_played_out(ShowTime give_up, const std::function<bool()>& written)
{
    pa_threaded_mainloop_lock(loop_);
    wait_until(give_up, [this, &written] { return written() && drained_; });
    const bool played_out = written() && drained_ && !failed();
    pa_threaded_mainloop_unlock(loop_);
    return played_out;
}

void PulseToneOutput::fill()
{
    // Once the last tone is written, the server only plays out what it
    // holds.
    if (feed_.finished())
        return;
    write_what_is_due();
    if (feed_.report_to_show()) {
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
    // The show's first sound takes the place of the whole queue.
    const bool replacing = replacing_;
    std::size_t bytes = replacing ? pa_usec_to_bytes(to_usec(setup_.queue), &pulse_sample_spec)
                                  : pa_stream_writable_size(stream_);
    // A flush under way is followed by a fill of its own.
    if (bytes == 0 || bytes == static_cast<std::size_t>(-1) || flush_.running())
        return;
    const ShowTime asked_at = ShowClock::now();
    feed_.take_tones();
    // Until the show's first tones are here, the silence queued plays on.
    if (replacing && !feed_.show_under_way())
        return;
    // Placing sound takes the stream's timing as it is now: ask, and fill
    // once the answer is in. The show's first sound goes by the answer
    // that made the output ready, just before.
    if (feed_.next_block_placed() && !replacing && !clock_.fresh()) {
        request_timing();
        return;
    }
    // The first sample written now is heard once the queue ahead of it has
    // played; in the queue's place, once what the sink holds has.
    const bool trusted = !replacing && clock_.heard_next_trusted();
    const ShowTime heard_at = replacing ? clock_.heard_in_place() : clock_.heard_next();
    if (trusted)
        feed_.follow_latency(heard_at);

    void* memory = nullptr;
    if (pa_stream_begin_write(stream_, &memory, &bytes) < 0 || memory == nullptr)
        return;
    const std::size_t count = feed_.render(heard_at, static_cast<std::int16_t*>(memory), bytes / sizeof(std::int16_t));
    if (count == 0) {
        pa_stream_cancel_write(stream_);
        return;
    }
    pa_stream_write(stream_, memory, count * sizeof(std::int16_t), nullptr, 0,
                    replacing ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
    replacing_ = false;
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
    clock_.ask(on_timing, this);
}

void PulseToneOutput::on_timing(pa_stream* /*stream*/, int success, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->clock_.answered(success != 0);
    pa_threaded_mainloop_signal(output->loop_, 0);
    output->fill();
}

void PulseToneOutput::on_latency_update(pa_stream* /*stream*/, void* self)
{
    static_cast<PulseToneOutput*>(self)->clock_.note_answer();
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
    output->clock_.start_over();
    // After a late start or an underflow, the sound queued meanwhile is
    // heard later than it was meant to be.
    output->feed_.resync();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseToneOutput::on_underflow(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->feed_.resync();
    output->clock_.start_over();
    // What the server still holds from before it ran dry (a stopped qx
    // leaves some behind) belongs to a moment that has passed.
    if (output->feed_.show_under_way() && !output->flush_.running())
        output->flush_.reset(pa_stream_flush(stream, on_flushed, self));
}

void PulseToneOutput::on_flushed(pa_stream* /*stream*/, int /*success*/, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    // Done, though libpulse counts it as running until this returns.
    output->flush_.reset();
    output->restart_ = true;
    output->clock_.flushed();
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

void PulseToneOutput::on_asking_time(pa_mainloop_api* /*api*/, pa_time_event* event, const struct timeval* /*when*/,
                                     void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    if (!output->failed())
        output->request_timing();
    pa_context_rttime_restart(output->context_, event, loop_time(ShowClock::now() + answer_interval));
}

void PulseToneOutput::on_drained(pa_stream* /*stream*/, int /*success*/, void* self)
{
    auto* output = static_cast<PulseToneOutput*>(self);
    output->drained_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
}

}  // namespace qx
