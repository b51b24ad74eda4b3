// Tones through a PulseAudio server (or PipeWire's PulseAudio service).
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tone_output.h"
#include "tone_synth.h"

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace qx {

// One playback stream, fed from this thread: play() hands a tone's samples to
// the server as soon as it has room and returns, so the server holds at most
// about 50 ms that have not been heard yet and always has the next samples
// before it needs them. No second thread: the libpulse main loop runs here,
// while waiting for room, so there is one wake-up per 5 ms request.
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
    // Drops the connection after a failure; the output plays nothing more.
    void fail();

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool failed_ = false;
    ToneSynth synth_;
    // When all whole tones handed over so far will have been heard, counted
    // like the silent output counts: from when sound began, plus every length.
    bool started_ = false;
    timespec heard_until_ = {};
};

}  // namespace qx
