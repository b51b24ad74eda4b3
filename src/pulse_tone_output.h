// Tones through a PulseAudio server (or PipeWire's PulseAudio service).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "tone_output.h"
#include "tone_synth.h"

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace qx {

// One playback stream, fed from this thread. The server asks for sound in
// steps of about 5 ms as it plays; each step is rendered straight into the
// memory it goes in, tone after tone, and sent as soon as it is full. play()
// waits only when the server has no room, so the server holds at most about
// 50 ms that have not been heard yet and always has the next samples before
// it needs them. No second thread: the libpulse main loop runs here, while
// waiting for room, so the show costs one wake-up and one message per step,
// not one per click.
class PulseToneOutput final : public ToneOutput {
public:
    // Connects to the default server, or PULSE_SERVER, within about two
    // seconds. On failure returns null and sets `problem` to the reason.
    static std::unique_ptr<PulseToneOutput> open(std::string& problem);

    ~PulseToneOutput() override;
    PulseToneOutput(const PulseToneOutput&) = delete;
    PulseToneOutput& operator=(const PulseToneOutput&) = delete;

    bool play(unsigned hertz, unsigned milliseconds) override;
    void finish() override;
    timespec heard_until() const override;

private:
    PulseToneOutput();

    bool connect(std::string& problem);
    // Runs the main loop once, waiting at most until `deadline`. False once
    // the connection is gone.
    bool run_loop_until(const timespec& deadline);
    bool connection_good() const;
    // Waits for the server to ask for more, then opens a block of memory
    // for as much as it asked. False once it cannot.
    bool open_block(const timespec& give_up);
    // Sends the open block, as far as it is filled.
    bool send_block();
    // Drops the connection, at the end or after a failure; the output plays
    // nothing more.
    void drop_connection();

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool failed_ = false;
    ToneSynth synth_;
    std::int16_t* block_ = nullptr; // the open block, or null
    std::size_t block_size_ = 0;    // its size in samples
    std::size_t block_filled_ = 0;  // how many of them hold sound
    // When all whole tones handed over so far will have been heard, counted
    // like the silent output counts: from when sound began, plus every length.
    bool started_ = false;
    timespec heard_until_ = {};
};

}  // namespace qx
