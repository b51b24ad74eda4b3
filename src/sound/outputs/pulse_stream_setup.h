// How qx's PulseAudio stream is set up, by the server that plays it: a
// PulseAudio server, or PipeWire's PulseAudio service, which differ in how
// they queue a stream's sound and report its timing.
#pragma once

#include <chrono>
#include <string>
#include <pulse/def.h>
#include <pulse/sample.h>

#include "tone_synth.h"

namespace qx {

// The show's sound as the stream carries it.
constexpr pa_sample_spec pulse_sample_spec = {PA_SAMPLE_S16NE, ToneSynth::sample_rate, 1};

// How the stream is set up, by the server that plays it.
struct StreamSetup {
    std::chrono::microseconds queue;
    std::chrono::microseconds request; // how much the server asks for at a time
    pa_stream_flags_t flags;
    bool smoothed_timing;
    // Whether the server tells of each time the stream runs dry (see
    // ToneTrack::set_breaks_told).
    bool breaks_told;
};

// When a sample written now is heard: by libpulse's smoothed clock on
// PulseAudio, where a single answer of the server is off by up to a block of
// its sink's rendering (5 to 11 ms here), which the text, shown when its
// sound is heard, would be off by too. Once the stream has been flushed
// (after it ran dry, as while qx was stopped), the smoothed clock starts
// over and takes a while to settle: from then on, the latest answer. On
// PipeWire's PulseAudio service the smoothed clock takes seconds to settle
// (at first it was 45 ms off), and each answer gives the stream's place as
// of the start of the graph's cycle, while the sound of the cycle after it
// is still to come: each puts the sound up to a cycle (21 or 43 ms) too
// early. There, the latest of its latest answers counts, but for the very
// latest, which may be one that came late on a busy machine and is off the
// other way by as much (23 ms, once).
//
// The queue: 200 ms in PulseAudio's stream buffer, of which 150 ms are
// still queued when the server asks for more. That covers for this
// process, or the server, being held up that long by a busy machine (with
// 40 ms it ran dry now and then on one building and testing at the same
// time, with 80 ms on one with two cores running six shows and a browser,
// and then stayed silent until a queue was buffered again); the text
// waits as long as its sound, so the queue shows only as the time from the
// key to the show. PulseAudio's sink works in steps of one request
// (EARLY_REQUESTS), so most of the queue stays in the stream's buffer,
// where it does that covering.
//
// PulseAudio tells of each time the stream runs dry. Behind PipeWire's
// PulseAudio service, a cycle that the graph missed goes untold, and the
// sound comes a cycle late from then on, until it is placed afresh.
//
// The server asks for 50 ms at a time: each request wakes libpulse's thread,
// at about 0.1 ms of CPU a time, so that 20 ms requests cost that thread
// 5 ms of CPU a second, and 50 ms requests 2 ms.
//
// PipeWire's PulseAudio service plays streams through a graph, and keeps
// only part of a stream's queue where the graph takes it from: split by the
// server (ADJUST_LATENCY), a queue of Q asked for R at a time becomes a
// graph cycle of Q/2 - R and Q/2 + R kept for it, so that the service runs
// dry when this process (or the service) is held up for more than 2R. With
// EARLY_REQUESTS or no flags it dropped out now and then even on an idle
// machine. With 120 ms asked for 20 ms at a time (40 ms of holdup), it lost
// a cycle now and then while a machine with two cores started sixteen
// tests; asked for 50 ms at a time, 200 ms makes a cycle of 50 ms and
// covers 100 ms of holdup.
StreamSetup setup_for(const std::string& server_name);

}  // namespace qx
