// The server's latest answers on a PulseAudio stream's timing, each turned
// into when the stream's first sample was heard, and the one to go by.
//
// On PipeWire's PulseAudio service each answer gives the stream's place as
// of the start of the graph's cycle, while the sound of the cycle after it
// is still to come: each puts the sound up to a cycle too early, so the
// latest of the answers counts. The very latest of them is passed over once
// there are three: it may be one that came late on a busy machine, and is
// off the other way by as much.
//
// Kept by libpulse's thread as it renders: nothing here allocates.
#pragma once

#include <array>
#include <cstddef>

#include "show/show_clock.h"

namespace qx {

class PulseTimingAnswers {
public:
    // How many of the latest answers count: at the rate the show asks for
    // them (PulseToneOutput's answer_interval), more than ten seconds of
    // them, over which their latest moment stays steady.
    static constexpr std::size_t kept = 27;

    // Notes an answer: by it, the stream's first sample was heard at
    // `stream_start`.
    void add(ShowTime stream_start);
    // Forgets them all, as when the stream starts over.
    void clear() { count_ = next_ = 0; }
    bool empty() const { return count_ == 0; }
    // When the stream's first sample was heard, by the answers kept; not
    // to be asked when there are none.
    ShowTime stream_start() const;

private:
    // A ring filled from its start: the first `count_` hold answers, and
    // once all do, the next overwrites the oldest.
    std::array<ShowTime, kept> answers_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0; // where the next goes
};

}  // namespace qx
