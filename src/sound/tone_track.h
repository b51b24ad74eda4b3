// The show's tones as the stream of samples that a sound server plays: each
// tone is heard a fixed delay after its place in the timetable, whatever
// the server does. A server that starts late or runs dry for a while skips
// what it missed and comes back in step, rather than playing it late.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "show/show_clock.h"
#include "show/scheduled_tone.h"
#include "sound/tone_ring.h"
#include "sound/tone_synth.h"

namespace qx {

// How an output knows when the first sample of each block it writes is
// heard, which decides when the track places a block's sound by that
// moment and when the sound follows on from what was written before.
enum class BlockTiming {
    // By the device's or the graph's own clock (ALSA, PipeWire).
    exact,
    // By a server's reported latency, an estimate that wanders; the server
    // reports each underflow (PulseAudio).
    estimated_underflows_reported,
    // By a server's reported latency; a cycle that its graph missed goes
    // unreported (PipeWire's PulseAudio service).
    estimated_underflows_unreported,
};

// The rule. A block is either placed (its sound moved to where the
// timetable has it at the moment its first sample is heard, if it is found
// further off than the drift limit; the show's first sound always) or
// follows on from what was written:
//
//                                 exact    estimated,       estimated,
//                                          underflows       underflows
//                                          reported         unreported
//   the show's first block        placed   placed           placed
//   after resync() (the stream    placed   placed           placed
//     ran dry, or started again)
//   after a block that wrote      placed   placed if that   placed
//     nothing (the tone it was             block was
//     to begin with came late)             placed, else
//                                          follows on
//   any other                     placed   follows on       follows on
//
// Where the latency is estimated, a stream that waits plays on from what
// was written: after an underflow a reported latency is a single answer,
// off by more than the drift limit now and then on a busy machine. Where
// underflows go unreported, a stream that waited is placed afresh, which
// brings it back in step after a cycle nobody reported. However the latency
// is known, an output that finds the sound that follows on due further in
// the past than the drift limit (fallen_behind(): the program was stopped)
// resyncs.
class ToneTrack {
public:
    // How far off the timetable a stream may be found after a hiccup and
    // still go on seamlessly; further off, the track jumps to where the
    // show is.
    static constexpr std::chrono::nanoseconds drift_limit = std::chrono::milliseconds(20);
    // How much later than its delay the show's first sound may be found to
    // be heard and still start whole, the delay growing by as much: the
    // server's latency, measured just before, wanders by a step of its own
    // (a PipeWire graph's cycle). Later than that, the server started late,
    // and what it missed is dropped.
    static constexpr std::chrono::nanoseconds start_slack = std::chrono::milliseconds(50);
    // How far a trusted report of when the sound that follows on is heard
    // may differ from the delay before the delay follows it (see
    // follow_latency()): more than the answers of a server that keeps time
    // wander by.
    static constexpr std::chrono::nanoseconds latency_tolerance = std::chrono::milliseconds(10);

    explicit ToneTrack(BlockTiming timing) : timing_(timing) {}
    // Before the show begins.
    void set_block_timing(BlockTiming timing) { timing_ = timing; }

    // The show begins: from now on each tone is heard `delay` after its
    // place in the timetable. Until then the track is silence.
    void begin(std::chrono::nanoseconds delay);
    // The track joins a show under way (its stream was opened again after
    // another failed): from now on each tone is heard `delay` after its
    // place, the first sound placed where the timetable has it when it is
    // heard, what was missed cut, and the delay kept however late that is.
    // The wave is at `phase` (see ToneSynth::phase()) where the first tone
    // added begins, so that it runs on as the show's has since its start.
    void rejoin(std::chrono::nanoseconds delay, unsigned phase);
    bool begun() const { return place_ != Place::before_show; }
    // How long after its place in the timetable each tone is heard.
    std::chrono::nanoseconds delay() const { return delay_; }

    // Adds the next tone, placed by the timetable; drops it if the track
    // holds as many as it can (only while the stream does not play, when it
    // would not be heard anyway). Never allocates.
    void add(const ScheduledTone& tone);
    // Whether the next add() would drop its tone.
    bool full() const { return tones_.full(); }
    // No more tones will come.
    void end() { ended_ = true; }
    bool ended() const { return ended_; }
    // Whether every tone added has been rendered or dropped and no more
    // will come.
    bool finished() const { return ended_ && tones_.empty(); }
    // When the last tone added will have been heard (on the show's clock).
    ShowTime last_heard() const { return last_end_ + delay_; }

    // Writes the samples that follow what was written before, up to
    // `count` of them, the first of which will be heard at `heard_at`.
    // Returns how many it wrote: fewer than `count` when the timetable has
    // not yet placed the tone that is to sound then.
    //
    // Where the sound is to be placed (see BlockTiming), it is placed by
    // `heard_at` (see place()); otherwise it follows on from what was
    // written and `heard_at` is not looked at.
    std::size_t render(ShowTime heard_at, std::int16_t* out, std::size_t count);
    // The output trusts `heard_at` as when the next sample written, which
    // follows on from what was written, is heard. Where that is further
    // than the latency tolerance from the delay (the show's first sound was
    // placed by a report that left part of the output out, or the stream
    // moved to a sink with another latency), the delay follows it, and with
    // it when the text is seen: the sound goes on as it was, without a
    // seam. Nothing changes for a sound still to be placed.
    void follow_latency(ShowTime heard_at);
    // The stream ran dry, or started again after it did: the next render
    // places its sound by `heard_at` afresh.
    void resync();
    // The stream played `count` samples of silence after what was rendered,
    // where the timetable had not placed its tone in time: what was to
    // sound then is skipped, so that the rest stays in place.
    void skip(std::size_t count);
    // Whether the next render places its sound by `heard_at`, which must
    // then be accurate.
    bool needs_placing() const { return (place_ == Place::first || place_ == Place::afresh) && !finished(); }
    // Whether the sound that follows on is due further in the past than the
    // drift limit, seen from `now`: the stream stalled (the program was
    // stopped), whether or not the server has said so yet.
    bool fallen_behind(ShowTime now) const;

private:
    // How the next render finds where its sound belongs on the timetable.
    enum class Place {
        before_show, // not begun: the track is silence
        first,       // the show's first sound is to be placed by heard_at
        following,   // the sound follows on from what was written
        afresh,      // the sound is to be placed by heard_at again
    };

    // Places the sound by `heard_at`: the first sound where it is due (a
    // little later if it would otherwise start cut, see start_slack);
    // later, where it is due if the stream has fallen more than the drift
    // limit behind, held back with silence if it plays that much sooner.
    void place(ShowTime heard_at);
    void drop_tones_over();

    ToneSynth synth_;
    ToneRing tones_;
    Place place_ = Place::before_show;
    BlockTiming timing_;
    bool ended_ = false;
    std::chrono::nanoseconds delay_{0};
    ShowTime last_end_{};
    // Positions on the timetable counted in samples: where the next sample
    // written belongs, and how far the wave has run.
    std::int64_t next_ = 0;
    std::int64_t wave_at_ = 0;
    // Silence still to write before the sample at next_.
    std::int64_t held_back_ = 0;
};

}  // namespace qx
