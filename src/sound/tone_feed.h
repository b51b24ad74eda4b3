// The show's tones between the show's thread and a stream's sound thread:
// the show's thread hands over tones and learns how far behind the
// timetable they are heard; the sound thread renders each block from the
// timetable (see tone_track.h) at the moment the API says it is heard (see
// block_path.h).
//
// The sound thread may be a real-time one (PipeWire's, or WASAPI's under
// the multimedia class scheduler), which must never wait for a lock that
// the show's thread may hold, nor allocate: the two share only atomics, and
// the tones reach the sound thread through a lock-free queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "show/show_clock.h"
#include "show/scheduled_tone.h"
#include "sound/tone_queue.h"
#include "sound/tone_track.h"

namespace qx {

class ToneFeed {
public:
    // Before the stream starts: how the output knows when a block is heard
    // (see BlockTiming); exact unless told.
    void set_block_timing(BlockTiming timing) { track_.set_block_timing(timing); }

    // The show's thread, once the output is ready for the show: each tone
    // is heard `delay` after its place in the timetable (a little more if
    // the show's first tones reach the output later than they begin, see
    // ToneTrack::start_slack). The output writes the show's first sound as
    // soon as its first tones are handed over, or, where its API asks for
    // each block, as the block is asked for: `delay` is how long after that
    // its first sample is heard, past its place. The sound after the first
    // follows on from it, written ahead of the moment it is heard as far as
    // the show has placed its tones (ShowSchedule::place_ahead()).
    void set_delay(std::chrono::nanoseconds delay);
    // The show's thread, for a stream opened again while the show is under
    // way, before it is handed the show's tones: each is heard `delay`
    // after its place, as the show's text is, the sound joining where the
    // timetable is when it is heard, its wave at `phase` where the first of
    // them begins (ToneTrack::rejoin()).
    void rejoin(std::chrono::nanoseconds delay, unsigned phase);
    // The show's thread: hands `tone` to the sound thread. Returns at once.
    void play(const ScheduledTone& tone);
    // The show's thread: no more tones will come.
    void end();
    // The show's thread: how long after its place in the timetable each tone
    // is heard: 0 until the output is ready, then the delay it set, then as
    // the track has it (the first tone may be placed a little later, see
    // ToneTrack::start_slack).
    std::chrono::nanoseconds lag() const { return lag_.load(); }

    // Either thread: whether the sound thread has written every tone, after
    // the end; and then when the last tone is heard.
    bool finished() const { return finished_.load(); }
    ShowTime last_heard() const { return last_heard_.load(); }

    // The sound thread, a block at a time: no lock, no allocation here.

    // Takes the tones placed since the last block; after the last of them,
    // the end.
    void take_tones();
    // The stream broke (it ran dry, or started again after it did): the
    // next block is placed by its time afresh.
    void resync() { track_.resync(); }
    // Whether the next block, written at `now`, is placed by its time, which
    // must then be accurate: an output whose time is an estimate asks for
    // it first.
    bool next_block_placed(ShowTime now);
    // Before render(), where the output trusts `heard_at` as when the
    // block's first sample is heard, even for sound that follows on: the
    // delay, and the text's lag, follow a latency found further off than
    // ToneTrack::latency_tolerance (see ToneTrack::follow_latency()).
    void follow_latency(ShowTime heard_at) { track_.follow_latency(heard_at); }
    // Whether the show's sound has begun (its first tones have come), and
    // whether more of it is to come.
    bool show_begun() const { return track_.begun(); }
    bool show_under_way() const { return track_.begun() && !track_.ended(); }
    // Writes the block of `count` samples whose first is heard at
    // `heard_at`: the track's sound, then silence where the timetable has
    // not placed its tone in time, the track skipping as much so that the
    // rest stays in place. Returns how many of them carry the show: all,
    // but for the block in which its last tone ends, up to that end.
    std::size_t render(ShowTime heard_at, std::int16_t* samples, std::size_t count);
    // Tells the show's thread what the blocks so far come to (the lag; once
    // the last tone is written, when it is heard). True the one time it
    // tells that the last tone is written.
    bool report_to_show();

private:
    ToneQueue queue_;
    ToneTrack track_{BlockTiming::exact}; // the sound thread's own
    // How long after its place in the timetable each tone is heard: set
    // when the output is ready, then as the track has it.
    std::atomic<std::chrono::nanoseconds> delay_{std::chrono::nanoseconds::zero()};
    std::atomic<std::chrono::nanoseconds> lag_{std::chrono::nanoseconds::zero()};
    // How the track begins once the show's tones come.
    enum class Start { with_the_show, rejoining };
    std::atomic<Start> start_{Start::with_the_show};
    std::atomic<unsigned> rejoin_phase_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> finished_{false};
    std::atomic<ShowTime> last_heard_{ShowTime()};

    static_assert(std::atomic<std::chrono::nanoseconds>::is_always_lock_free
                      && std::atomic<ShowTime>::is_always_lock_free,
                  "the real-time thread must not wait for a lock");
};

}  // namespace qx
