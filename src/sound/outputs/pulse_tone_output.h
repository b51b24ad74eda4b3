// Tones through a PulseAudio server (or PipeWire's PulseAudio service).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "show/show_clock.h"
#include "sound/fed_tone_output.h"
#include "sound/outputs/pulse_operation.h"
#include "sound/outputs/pulse_stream_clock.h"
#include "sound/outputs/pulse_stream_setup.h"

struct pa_context;
struct pa_stream;
struct pa_mainloop_api;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace qx {

// One playback stream, fed by libpulse's own thread through the tone feed
// as the server asks for sound, a request at a time with a queue as the
// server needs (see pulse_stream_setup.h). The
// stream plays from the moment it is connected, silence until the show
// begins, so that the server has settled by the time the first tone comes.
// The show's thread only hands over tones, and takes libpulse's lock only
// before and after the show.
//
// The output falls silent only when the connection or the stream fails; a
// server that is slow to start or stalls for a while gets the sound again,
// in step, as soon as it asks for it.
class PulseToneOutput final : public FedToneOutput {
public:
    // Connects to the default server, or PULSE_SERVER, within about two
    // seconds. On failure returns null and sets `problem` to the reason.
    static std::unique_ptr<PulseToneOutput> open(std::string& problem);

    ~PulseToneOutput() override;
    PulseToneOutput(const PulseToneOutput&) = delete;
    PulseToneOutput& operator=(const PulseToneOutput&) = delete;

    void wait_until_ready(ShowTime give_up) override;
    // Writes the show's first sound in place of the silence queued for the
    // pause, so that it is heard as soon as what the sink holds has played
    // rather than after the stream's queue.
    void begin_show() override;
    std::chrono::nanoseconds written_ahead() const override { return setup_.queue; }

private:
    PulseToneOutput() = default;

    // All of these run with the main loop's lock held.
    bool connect(std::string& problem);
    // "pulseaudio", "PulseAudio (on PipeWire 0.3.65)", ...; empty if the
    // server does not say by `give_up`.
    std::string server_name(ShowTime give_up);
    // Waits for the sound thread's news until `done` or `give_up`.
    template <typename Done>
    void wait_until(ShowTime give_up, Done done);
    bool failed() const override;
    // With libpulse's lock: the last tone written, then drained out of the
    // server's queue (see fill()).
    bool wait_until_played_out(ShowTime give_up, const std::function<bool()>& written) override;
    // Hands the server what it asks for, and once the last tone is
    // written, has it play out what it holds; on_drained() tells when it
    // has.
    void fill();
    // Writes what the server asks for, once its timing is known.
    void write_what_is_due();
    // Asks the server how far it has played; on_timing() tells when it
    // has answered.
    void request_timing();

    static void on_context_state(pa_context* context, void* self);
    static void on_stream_state(pa_stream* stream, void* self);
    static void on_started(pa_stream* stream, void* self);
    static void on_underflow(pa_stream* stream, void* self);
    static void on_writable(pa_stream* stream, std::size_t bytes, void* self);
    static void on_deadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void on_asking_time(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void on_drained(pa_stream* stream, int success, void* self);
    static void on_timing(pa_stream* stream, int success, void* self);
    static void on_latency_update(pa_stream* stream, void* self);
    static void on_flushed(pa_stream* stream, int success, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool playing_ = false;
    bool deadline_passed_ = false;
    // Asks the server how the stream plays every answer_interval, where
    // the sound goes by its answers.
    pa_time_event* asking_ = nullptr;
    bool drained_ = false;
    // The stream's operations that the sound thread waits for.
    PulseOperation flush_;
    PulseOperation drain_;
    bool restart_ = false; // the stream was flushed: play what comes next at once
    // Whether the next write that carries the show's sound replaces the
    // stream's queue: the stream was found playing at the key, its timing
    // known.
    bool replacing_ = false;
    // The latest block written: how long after the server asked for it its
    // first sample is heard, and its size; and how many have been.
    std::chrono::nanoseconds block_latency_{0};
    std::size_t block_samples_ = 0;
    unsigned blocks_written_ = 0;
    // How the stream is set up, by the server that plays it.
    StreamSetup setup_;
    // When a sample written now is heard.
    PulseStreamClock clock_;
};

}  // namespace qx
