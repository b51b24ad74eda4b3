// How qx's PulseAudio stream is set up, by the server that plays it: a
// PulseAudio server, or PipeWire's PulseAudio service, which differ in how
// they queue a stream's sound and report its timing.
#pragma once

#include <chrono>
#include <string>
#include <pulse/def.h>
#include <pulse/sample.h>

#include "sound/tone_synth.h"
#include "sound/tone_track.h"

namespace qx {

// The show's sound as the stream carries it.
constexpr pa_sample_spec pulse_sample_spec = {PA_SAMPLE_S16NE, ToneSynth::sample_rate, 1};

// How the stream is set up, by the server that plays it.
struct StreamSetup {
    std::chrono::microseconds queue;   // held in the stream's buffer
    std::chrono::microseconds request; // how much the server asks for at a time
    pa_stream_flags_t flags;
    // Whether a sample's time comes from libpulse's smoothed clock rather
    // than from the server's answers (see PulseTimingAnswers).
    bool smoothed_timing;
    // How the stream's latency is known (see BlockTiming).
    BlockTiming block_timing;
};

// The setup for the server named `server_name` (its name says whether it is
// PipeWire's PulseAudio service):
//
// - When a sample written now is heard: on PulseAudio, by libpulse's
//   smoothed clock, as a single answer of the server is off by up to a block
//   of its sink's rendering, which the text would be off by too; after a
//   flush, until that clock has settled again, by the latest answer. On
//   PipeWire's PulseAudio service, whose smoothed clock takes seconds to
//   settle, by its answers as PulseTimingAnswers weighs them.
// - The queue, asked for a request at a time, so that the queue less a
//   request is still queued when the server asks for more. That covers this
//   process, or the server, being held up that long by a busy machine; the
//   text waits as long as its sound, so the queue shows only as the time
//   from the key to the show. Each request wakes libpulse's thread, so fewer and larger
//   requests cost less.
// - PulseAudio's sink works in steps of one request (EARLY_REQUESTS), so
//   most of the queue stays in the stream's buffer, where it does that
//   covering. PipeWire's PulseAudio service splits the queue
//   (ADJUST_LATENCY): a queue of Q asked for R at a time becomes a graph
//   cycle of Q/2 - R (by PipeWire's defaults, 2048 samples at most) and
//   Q/2 + R kept for it, so the service runs dry when held up for more than
//   2R. There the request is nearly half the queue, for a short cycle: the
//   service reports where its graph is only as of its latest cycle, so a
//   sound written now is heard up to a cycle later than its answers say,
//   and the text would be that far ahead of it.
// - At the key, on either server, the show's first sound takes the place
//   of the silence queued for the pause, heard once what the sink holds has
//   played (see PulseStreamClock::heard_in_place()).
// - PulseAudio reports each underflow; behind PipeWire's PulseAudio service
//   a cycle that the graph missed goes unreported.
//
// What was measured to choose these is in docs/sound.md.
StreamSetup setup_for(const std::string& server_name);

}  // namespace qx
