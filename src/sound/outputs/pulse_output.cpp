#include "sound/outputs/pulse_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <pulse/pulseaudio.h>

#include "show/show_clock.h"
#include "sound/outputs/pulse_operation.h"
#include "sound/outputs/pulse_stream_clock.h"
#include "sound/outputs/pulse_stream_setup.h"
#include "sound/outputs/pulse_usec.h"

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

std::size_t samples_of(nanoseconds length)
{
    return static_cast<std::size_t>(samples_in(length));
}

class PulseOutput final : public PushDevice {
public:
    explicit PulseOutput(BlockPath& path) : path_(path) {}
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Starts libpulse's thread and connects the stream, within connect_time.
    bool open(std::string& problem);

    bool has_own_thread() const override { return true; }
    std::chrono::nanoseconds written_ahead() const override { return setup_.queue; }
    std::chrono::nanoseconds latency_for_show(std::chrono::nanoseconds latest, ShowTime give_up) override;
    void show_begins() override;
    bool played_out() const override { return writing_.load() == Writing::drained; }

    // On libpulse's thread, or the show's with libpulse's lock held.
    bool room(ShowPhase phase, Room& room) override;
    bool heard(ShowPhase phase, bool placing, BlockHeard& heard) override;
    bool write(const std::int16_t* samples, std::size_t count, ShowPhase phase, std::size_t& taken) override;
    // The server says when the stream has started to play (on_started()).
    bool steady() const override { return false; }
    void last_written() override;
    bool drains() const override { return true; }

private:
    // How the server's requests for sound are answered.
    enum class Writing {
        as_asked,    // what the server asks for, after what it holds
        in_place,    // the show's first sound goes in place of the queue
        flushing,    // a flush is under way, and writes once it is done
        after_flush, // the next write sets the stream going again at once
        draining,    // the last tone is written: the server plays out what it holds
        drained,
    };
    // A wait's end, for the main loop's timer.
    struct Deadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
    };

    // All of these run with the main loop's lock held.
    bool connect(std::string& problem);
    // "pulseaudio", "PulseAudio (on PipeWire 0.3.65)", ...; empty if the
    // server does not say by `give_up`.
    std::string server_name(ShowTime give_up);
    // Waits for libpulse's news until `done`, the stream fails or `give_up`.
    template <typename Done>
    void wait_until(ShowTime give_up, Done done);
    // Whether the connection or the stream has failed.
    bool broken() const;
    // Asks the server how far it has played; on_timing() tells when it
    // has answered.
    void request_timing();

    static void on_context_state(pa_context* context, void* self);
    static void on_stream_state(pa_stream* stream, void* self);
    static void on_started(pa_stream* stream, void* self);
    static void on_underflow(pa_stream* stream, void* self);
    static void on_writable(pa_stream* stream, std::size_t bytes, void* self);
    static void on_deadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* deadline);
    static void on_asking_time(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void on_drained(pa_stream* stream, int success, void* self);
    static void on_timing(pa_stream* stream, int success, void* self);
    static void on_latency_update(pa_stream* stream, void* self);
    static void on_flushed(pa_stream* stream, int success, void* self);

    BlockPath& path_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Asks the server how the stream plays every answer_interval, where
    // the sound goes by its answers.
    pa_time_event* asking_ = nullptr;
    // Read without the lock by played_out().
    std::atomic<Writing> writing_{Writing::as_asked};
    // The stream's operations that are waited for.
    PulseOperation flush_;
    PulseOperation drain_;
    // How the stream is set up, by the server that plays it.
    StreamSetup setup_{};
    // When a sample written now is heard.
    PulseStreamClock clock_;
};

bool PulseOutput::open(std::string& problem)
{
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
        problem = pa_strerror(PA_ERR_INTERNAL);
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    const bool connected = connect(problem);
    pa_threaded_mainloop_unlock(loop_);
    return connected;
}

PulseOutput::~PulseOutput()
{
    if (loop_ == nullptr)
        return;
    pa_threaded_mainloop_stop(loop_);
    if (asking_ != nullptr)
        pa_threaded_mainloop_get_api(loop_)->time_free(asking_);
    clock_.reset();
    flush_.reset();
    drain_.reset();
    // Closed on purpose: nothing more to tell.
    if (stream_ != nullptr)
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (context_ != nullptr)
        pa_context_set_state_callback(context_, nullptr, nullptr);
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

bool PulseOutput::connect(std::string& problem)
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
        problem = pa_strerror(broken() ? pa_context_errno(context_) : PA_ERR_TIMEOUT);
        return false;
    }

    // Asked before the stream exists: an unconnected stream counts as
    // failed, and waiting for the answer would end at once.
    setup_ = setup_for(server_name(give_up));
    path_.set_block_timing(setup_.block_timing);
    clock_.set_smoothed(setup_.smoothed_timing);
    // The server asks for what it wants queued, in pause and show alike.
    const std::size_t queue = samples_of(setup_.queue);
    set_geometry({queue, queue, 1, queue});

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
        problem = pa_strerror(broken() ? pa_context_errno(context_) : PA_ERR_TIMEOUT);
        return false;
    }
    return true;
}

std::string PulseOutput::server_name(ShowTime give_up)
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
void PulseOutput::wait_until(ShowTime give_up, Done done)
{
    Deadline deadline{loop_};
    pa_time_event* timer = pa_context_rttime_new(context_, loop_time(give_up), on_deadline, &deadline);
    while (!done() && !broken() && !deadline.passed)
        pa_threaded_mainloop_wait(loop_);
    if (timer != nullptr)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
}

bool PulseOutput::broken() const
{
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))
           || (stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
}

std::chrono::nanoseconds PulseOutput::latency_for_show(std::chrono::nanoseconds /*latest*/, ShowTime /*give_up*/)
{
    // Without an answer from the server, the show's first sound is heard
    // once the queue ahead of it has played.
    nanoseconds latency = setup_.queue;
    pa_threaded_mainloop_lock(loop_);
    if (path_.news().state() == StreamNews::State::steady && !broken()) {
        const ShowTime answer_by = ShowClock::now() + answer_time;
        const unsigned answers = clock_.answers();
        request_timing();
        wait_until(answer_by, [this, answers] { return clock_.answers() != answers; });
        // From now on the first write that carries the show's sound is made
        // in place of the queue, whichever thread makes it: libpulse's, asked
        // for sound as the show's first tones are handed over, or the show's
        // in show_begins().
        if (clock_.answers() != answers && !broken()) {
            writing_ = Writing::in_place;
            latency = std::clamp(clock_.heard_in_place() - ShowClock::now(), nanoseconds::zero(), longest_latency);
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    return latency;
}

void PulseOutput::show_begins()
{
    pa_threaded_mainloop_lock(loop_);
    if (!setup_.smoothed_timing && asking_ == nullptr)
        asking_ = pa_context_rttime_new(context_, loop_time(ShowClock::now() + answer_interval), on_asking_time, this);
    if (writing_ == Writing::in_place && !broken())
        path_.write_due(*this);
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseOutput::room(ShowPhase phase, Room& room)
{
    room = {0, 0};
    switch (writing_.load()) {
    case Writing::flushing: // followed by a write of its own
    case Writing::draining: // once the last tone is written, the server only plays out what it holds
    case Writing::drained:
        return true;
    case Writing::in_place:
        // Until the show's first tones are here, the silence queued plays
        // on; then they take the place of the whole queue.
        if (phase == ShowPhase::pause)
            return true;
        room.free = geometry().buffer;
        return true;
    case Writing::as_asked:
    case Writing::after_flush:
        break;
    }
    const std::size_t bytes = pa_stream_writable_size(stream_);
    if (bytes == static_cast<std::size_t>(-1))
        return true;
    // The server asks for the queue again only just after it has answered
    // the flush. Until then what it had granted before is all there is
    // room for, which may be a sliver: set going at once, that would play
    // and run dry before the rest came.
    if (writing_ == Writing::after_flush && bytes < samples_of(setup_.request) * sizeof(std::int16_t))
        return true;
    room.free = bytes / sizeof(std::int16_t);
    room.queued = geometry().buffer - std::min(geometry().buffer, room.free);
    return true;
}

bool PulseOutput::heard(ShowPhase /*phase*/, bool placing, BlockHeard& heard)
{
    // In place of the queue, the first sample written now is heard once
    // what the sink holds has played: by the answer that made the output
    // ready, just before.
    if (writing_ == Writing::in_place) {
        heard = {clock_.heard_in_place(), BlockFlow::unknown};
        return true;
    }
    // Placing sound takes the stream's timing as it is now: ask, and write
    // once the answer is in.
    if (placing && !clock_.fresh()) {
        request_timing();
        return false;
    }
    // Otherwise it is heard once the queue ahead of it has played.
    const bool trusted = clock_.heard_next_trusted();
    heard = {clock_.heard_next(), trusted ? BlockFlow::follows_on : BlockFlow::unknown};
    return true;
}

bool PulseOutput::write(const std::int16_t* samples, std::size_t count, ShowPhase /*phase*/, std::size_t& taken)
{
    const Writing writing = writing_;
    const pa_seek_mode_t seek = writing == Writing::in_place ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
    taken = 0;
    if (pa_stream_write(stream_, samples, count * sizeof(std::int16_t), nullptr, 0, seek) < 0)
        return true; // the stream's state tells if it failed
    taken = count;
    // After a flush the server would wait for a full queue before it plays
    // again, which a show that is only catching up may not give it for a
    // while (or, at its end, ever).
    if (writing == Writing::after_flush) {
        if (pa_operation* trigger = pa_stream_trigger(stream_, nullptr, nullptr))
            pa_operation_unref(trigger);
    }
    if (writing == Writing::in_place || writing == Writing::after_flush)
        writing_ = Writing::as_asked;
    return true;
}

void PulseOutput::last_written()
{
    // As soon as the last sound is written: PipeWire's PulseAudio service
    // holds back the last part of a stream that is less than a request
    // until it is told that no more will come, and a show that tells it
    // only once the sound should have been heard loses that part.
    writing_ = Writing::draining;
    if (!broken())
        drain_.reset(pa_stream_drain(stream_, on_drained, this));
}

void PulseOutput::request_timing()
{
    clock_.ask(on_timing, this);
}

void PulseOutput::on_timing(pa_stream* /*stream*/, int success, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->clock_.answered(success != 0);
    pa_threaded_mainloop_signal(output->loop_, 0);
    output->path_.write_due(*output);
}

void PulseOutput::on_latency_update(pa_stream* /*stream*/, void* self)
{
    static_cast<PulseOutput*>(self)->clock_.note_answer();
}

void PulseOutput::on_context_state(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        output->path_.fail(pa_strerror(pa_context_errno(context)));
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_stream_state(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        output->path_.fail(pa_strerror(pa_context_errno(output->context_)));
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_started(pa_stream* /*stream*/, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->clock_.start_over();
    // After a late start or an underflow, the sound queued meanwhile is
    // heard later than it was meant to be.
    output->path_.broke_off();
    output->path_.plays_steadily();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_underflow(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->path_.broke_off();
    output->clock_.start_over();
    // What the server still holds from before it ran dry (a stopped qx
    // leaves some behind) belongs to a moment that has passed.
    if (!output->path_.show_under_way() || output->writing_ == Writing::flushing)
        return;
    if (pa_operation* flush = pa_stream_flush(stream, on_flushed, self)) {
        output->flush_.reset(flush);
        output->writing_ = Writing::flushing;
    }
}

void PulseOutput::on_flushed(pa_stream* /*stream*/, int /*success*/, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    // Done, though libpulse counts it as running until this returns.
    output->flush_.reset();
    output->writing_ = Writing::after_flush;
    output->clock_.flushed();
    output->path_.write_due(*output);
}

void PulseOutput::on_writable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->path_.write_due(*output);
}

void PulseOutput::on_deadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                              void* deadline)
{
    auto* passed = static_cast<Deadline*>(deadline);
    passed->passed = true;
    pa_threaded_mainloop_signal(passed->loop, 0);
}

void PulseOutput::on_asking_time(pa_mainloop_api* /*api*/, pa_time_event* event, const struct timeval* /*when*/,
                                 void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!output->broken())
        output->request_timing();
    pa_context_rttime_restart(output->context_, event, loop_time(ShowClock::now() + answer_interval));
}

void PulseOutput::on_drained(pa_stream* /*stream*/, int /*success*/, void* self)
{
    static_cast<PulseOutput*>(self)->writing_ = Writing::drained;
}

}  // namespace

std::unique_ptr<SoundDevice> open_pulse_output(BlockPath& path, std::string& problem)
{
    auto output = std::make_unique<PulseOutput>(path);
    if (output->open(problem))
        return output;
    // A server named by PULSE_SERVER is named in the problem: libpulse's
    // error ("Connection refused") is the same for a missing socket, a
    // closed port and an address it cannot read.
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != '\0')
        problem = std::string("PulseAudio at ") + server + ": " + problem;
    return nullptr;
}

}  // namespace qx
