// When a sample written to qx's PulseAudio stream now is heard, from the
// server's answers on the stream's timing: the questions asked, the answers
// they brought, and which of them the sound goes by (see
// pulse_stream_setup.h). Kept by libpulse's thread, with its lock held.
#pragma once

#include <chrono>
#include <pulse/stream.h>

#include "sound/outputs/pulse_operation.h"
#include "sound/outputs/pulse_timing_answers.h"
#include "show/show_clock.h"

namespace qx {

class PulseStreamClock {
public:
    // `smoothed`: whether the stream's timing is libpulse's smoothed clock
    // rather than the server's answers.
    void set_smoothed(bool smoothed) { smoothed_ = smoothed; }
    void set_stream(pa_stream* stream) { stream_ = stream; }

    // Asks the server how far the stream has played, unless a question is
    // under way; `answered(stream, success, data)` is called with the answer.
    void ask(pa_stream_success_cb_t answered, void* data);
    // The answer to ask() came (or failed): from within `answered`.
    void answered(bool success);
    // How many answers to ask() have come.
    unsigned answers() const { return answers_; }
    // Notes the server's latest answer, on libpulse's latency update. One
    // that reports another latency of the sink than the answer before it,
    // by more than the text would follow (ToneTrack::latency_tolerance),
    // stands alone: the answers before it no longer tell how the stream
    // plays (it moved to another sink, or its sink's latency changed).
    void note_answer();
    // Whether a sample written now can be placed by the stream's timing as
    // it is: once the server has answered since the last write.
    bool fresh() const { return smoothed_ ? fresh_ : !kept_.empty(); }
    // When the next sample written is heard; the timing is no longer fresh
    // after.
    ShowTime heard_next();
    // Whether heard_next() can be trusted even for sound that follows on,
    // rather than only an estimate to place sound by: the stream's
    // position is known (a write in place of the queue leaves it unknown
    // until the server's next answer) and goes by the clock the sound goes
    // by, not by a single answer.
    bool heard_next_trusted() const;
    // When a sample written in place of the stream's whole queue now
    // (PA_SEEK_RELATIVE_ON_READ) is heard: once it reaches the server, and
    // what the sink holds of the stream has played. By the server's latest
    // answer; the timing is no longer fresh after.
    ShowTime heard_in_place();
    // The stream starts over (it started, ran dry, or was flushed): the
    // answers so far are forgotten.
    void start_over() { kept_.clear(); }
    // The stream was flushed: libpulse's smoothed clock starts over too and
    // takes a while to settle, so from now on the latest answer counts.
    void flushed();
    // Lets go of a question under way.
    void reset() { question_.reset(); }

private:
    pa_stream* stream_ = nullptr;
    bool smoothed_ = false;
    bool flushed_ = false; // ever
    PulseOperation question_;
    bool fresh_ = false; // for the next write
    unsigned answers_ = 0;
    pa_usec_t sink_usec_ = 0; // by the latest answer kept
    // Unsmoothed: by each of the server's latest answers since the stream
    // last started over, when the stream's first sample was heard.
    PulseTimingAnswers kept_;
};

}  // namespace qx
