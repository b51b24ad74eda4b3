#include "pulse_tone_output.h"

#include <algorithm>
#include <cstdint>
#include <pulse/pulseaudio.h>

#include "monotonic_clock.h"

namespace qx {

namespace {

const pa_sample_spec sample_spec = {PA_SAMPLE_S16NE, ToneSynth::sample_rate, 1};

// A server that has not answered by then is not going to be of use.
constexpr unsigned connect_milliseconds = 2000;
// How long after the sound should have run out the server may go without
// asking for more before it counts as stuck.
constexpr unsigned stall_milliseconds = 1000;

// The queue: 50 ms in this stream's buffer, asked for in steps of 5 ms, and
// a sink that takes 5 ms at a time, so the text leads the sound by about
// 55 ms at most. What keeps the sound going when this process or the server
// is held up is what the stream's buffer holds beyond the sink's step: here
// 45 ms. Half as much (the split that PA_STREAM_ADJUST_LATENCY makes of a
// 40 ms total) ran dry now and then on a busy machine.
constexpr pa_usec_t buffer_usec = 50000;
constexpr pa_usec_t request_usec = 5000;

}  // namespace

std::unique_ptr<PulseToneOutput> PulseToneOutput::open(std::string& problem)
{
    std::unique_ptr<PulseToneOutput> output(new PulseToneOutput());
    if (!output->connect(problem))
        return nullptr;
    return output;
}

PulseToneOutput::PulseToneOutput() = default;

PulseToneOutput::~PulseToneOutput()
{
    if (stream_ != nullptr)
        pa_stream_unref(stream_);
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr)
        pa_mainloop_free(loop_);
}

bool PulseToneOutput::connect(std::string& problem)
{
    const timespec deadline = plus_milliseconds(monotonic_now(), connect_milliseconds);
    loop_ = pa_mainloop_new();
    if (loop_ != nullptr)
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "qx");
    if (context_ == nullptr) {
        problem = pa_strerror(PA_ERR_INTERNAL);
        return false;
    }
    // No autospawn: a show must not leave a sound server behind.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            problem = pa_strerror(pa_context_errno(context_));
            return false;
        }
        if (!run_loop_until(deadline)) {
            problem = pa_strerror(PA_ERR_TIMEOUT);
            return false;
        }
    }

    stream_ = pa_stream_new(context_, "show", &sample_spec, nullptr);
    if (stream_ == nullptr) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer_usec, &sample_spec));
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(request_usec, &sample_spec));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    // EARLY_REQUESTS: the sink works in steps of one request (5 ms), which
    // leaves most of the queue in this stream's buffer.
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_EARLY_REQUESTS, nullptr, nullptr) < 0) {
        problem = pa_strerror(pa_context_errno(context_));
        return false;
    }
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            problem = pa_strerror(pa_context_errno(context_));
            return false;
        }
        if (!run_loop_until(deadline)) {
            problem = pa_strerror(connection_good() ? PA_ERR_TIMEOUT : pa_context_errno(context_));
            return false;
        }
    }
    return true;
}

bool PulseToneOutput::run_loop_until(const timespec& deadline)
{
    long long timeout = microseconds_until(deadline);
    if (timeout == 0)
        return false;
    return pa_mainloop_prepare(loop_, static_cast<int>(std::min(timeout, 1000000000LL))) >= 0
           && pa_mainloop_poll(loop_) >= 0 && pa_mainloop_dispatch(loop_) >= 0;
}

bool PulseToneOutput::connection_good() const
{
    return pa_context_get_state(context_) == PA_CONTEXT_READY
           && (stream_ == nullptr || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
}

void PulseToneOutput::drop_connection()
{
    if (block_ != nullptr) {
        pa_stream_cancel_write(stream_);
        block_ = nullptr;
    }
    failed_ = true;
    pa_context_disconnect(context_);
}

bool PulseToneOutput::play(unsigned hertz, unsigned milliseconds)
{
    if (failed_)
        return false;
    // The first tone, or the first after the queue ran dry, starts now.
    const timespec now = monotonic_now();
    if (!started_ || is_before(heard_until_, now)) {
        heard_until_ = now;
        started_ = true;
    }
    // By the end of this tone the server must have taken all of it.
    const timespec give_up = plus_milliseconds(heard_until_, milliseconds + stall_milliseconds);

    std::size_t left = ToneSynth::samples_for(milliseconds);
    while (left > 0) {
        if (block_ == nullptr && !open_block(give_up)) {
            drop_connection();
            return false;
        }
        std::size_t count = std::min(block_size_ - block_filled_, left);
        synth_.render(hertz, block_ + block_filled_, count);
        block_filled_ += count;
        left -= count;
        if (block_filled_ == block_size_ && !send_block()) {
            drop_connection();
            return false;
        }
    }
    heard_until_ = plus_milliseconds(heard_until_, milliseconds);
    return true;
}

bool PulseToneOutput::open_block(const timespec& give_up)
{
    std::size_t room = 0;
    while (room == 0) {
        room = pa_stream_writable_size(stream_);
        if (room == static_cast<std::size_t>(-1))
            return false;
        room /= sizeof(std::int16_t);
        // The server asks for more as it plays; until then, wait for it.
        if (room == 0 && (!run_loop_until(give_up) || !connection_good()))
            return false;
    }
    // Rendered straight into the memory that goes to the server.
    void* memory = nullptr;
    std::size_t bytes = room * sizeof(std::int16_t);
    if (pa_stream_begin_write(stream_, &memory, &bytes) < 0 || bytes < sizeof(std::int16_t))
        return false;
    block_ = static_cast<std::int16_t*>(memory);
    block_size_ = std::min(room, bytes / sizeof(std::int16_t));
    block_filled_ = 0;
    return true;
}

bool PulseToneOutput::send_block()
{
    std::int16_t* block = block_;
    block_ = nullptr;
    if (block_filled_ == 0)
        return pa_stream_cancel_write(stream_) >= 0;
    if (pa_stream_write(stream_, block, block_filled_ * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return false;
    // On its way now, not at the next wait: the next tone may be a while
    // coming.
    return pa_mainloop_iterate(loop_, 0, nullptr) >= 0 && connection_good();
}

void PulseToneOutput::finish()
{
    if (!failed_ && (block_ == nullptr || send_block())) {
        pa_operation* drain = pa_stream_drain(stream_, nullptr, nullptr);
        const timespec give_up = plus_milliseconds(heard_until_, stall_milliseconds);
        while (drain != nullptr && pa_operation_get_state(drain) == PA_OPERATION_RUNNING && connection_good()
               && run_loop_until(give_up)) {
        }
        if (drain != nullptr)
            pa_operation_unref(drain);
    }
    drop_connection();
    // A server that went away took its queue with it; the show still lasts
    // as long as its tones.
    sleep_until(heard_until_);
}

timespec PulseToneOutput::heard_until() const
{
    return started_ ? heard_until_ : monotonic_now();
}

}  // namespace qx
