// The show's tones as a sound server's stream: heard a fixed delay after
// their place in the timetable, seamless while the stream keeps time, and
// back in step after the stream falls behind or the show was stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "support/tone_wave.h"
#include "support/wave_with_break.h"
#include "sound/tone_synth.h"
#include "sound/tone_track.h"

namespace {

using qx::BlockTiming;
using qx::ScheduledTone;
using qx::ShowTime;
using qx::ToneSynth;
using qx::ToneTrack;
using qx_test::all_silent;
using qx_test::ms;
using qx_test::per_ms;
using qx_test::show_start;

constexpr std::chrono::nanoseconds delay = 50 * ms;

// A stream that asks for `step` samples at a time and reports when the
// first of them will be heard; `heard` can be pushed around between steps.
struct Stream {
    ToneTrack& track;
    ShowTime heard;
    std::vector<std::int16_t> played;

    // Asks for `count` samples in steps of `step`; returns how many came.
    std::size_t ask(std::size_t count, std::size_t step = 5 * per_ms)
    {
        std::size_t got = 0;
        while (got < count) {
            std::vector<std::int16_t> block(std::min(step, count - got), 12345);
            std::size_t n = track.render(heard, block.data(), block.size());
            played.insert(played.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
            heard += static_cast<std::int64_t>(n) * ms / static_cast<std::int64_t>(per_ms);
            got += n;
            if (n < block.size())
                break;
        }
        return got;
    }
};

class ToneTrackTest : public testing::Test {
protected:
    void SetUp() override
    {
        tones_ = qx_test::opening_and_clicks(show_start);
        wave_ = qx_test::seamless(tones_);
    }

    std::vector<ScheduledTone> tones_;
    std::vector<std::int16_t> wave_;
};

TEST_F(ToneTrackTest, IsSilenceUntilTheShowBegins)
{
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    std::vector<std::int16_t> block(480, 777);
    EXPECT_EQ(track.render(show_start, block.data(), block.size()), block.size());
    EXPECT_TRUE(all_silent(block, 0, block.size()));
}

TEST_F(ToneTrackTest, PlaysEachToneItsDelayAfterItsPlaceWithoutASeam)
{
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    for (const ScheduledTone& tone : tones_)
        track.add(tone);
    track.end();
    // The stream starts 20 ms before the sound is due, with an odd step.
    Stream stream{track, show_start + delay - 20 * ms, {}};
    std::size_t lead = 20 * per_ms;
    EXPECT_EQ(stream.ask(lead + wave_.size() + 1000, 333), lead + wave_.size());
    EXPECT_TRUE(all_silent(stream.played, 0, lead));
    EXPECT_EQ(std::vector<std::int16_t>(stream.played.begin() + static_cast<std::ptrdiff_t>(lead), stream.played.end()),
              wave_);
    EXPECT_TRUE(track.finished());
    EXPECT_EQ(track.last_heard(), tones_.back().ends() + delay);
}

TEST_F(ToneTrackTest, WaitsForTonesNotYetPlacedAndGoesOnSeamlessly)
{
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    Stream stream{track, show_start + delay, {}};
    std::size_t placed_samples = 0;
    for (std::size_t i = 0; i < tones_.size(); ++i) {
        track.add(tones_[i]);
        placed_samples += ToneSynth::samples_for(tones_[i].milliseconds);
        // The server asks for more than is placed: it gets what is.
        stream.ask(placed_samples + 5 * per_ms);
        ASSERT_EQ(stream.played.size(), placed_samples) << "after tone " << i;
        EXPECT_FALSE(track.finished());
    }
    EXPECT_EQ(stream.played, wave_);
}

// While the stream waits for a tone that the show's thread has not placed
// yet, the latency the server reports moves by more than the drift limit.
// Where the server reports underflows, the stream has not broken off, and
// the sound goes on from where it was (the report was off). Where it does
// not, the sound is placed afresh by the report (the graph missed a cycle
// unreported, and the sound would stay that much late).
struct WaitForALateTone {
    const char* name;
    bool underflows_reported;
    std::chrono::nanoseconds shift;   // of the reported latency, meanwhile
    std::chrono::nanoseconds silence; // the track then writes
    std::chrono::nanoseconds skipped; // sound it drops
};

void PrintTo(const WaitForALateTone& c, std::ostream* os)
{
    *os << c.name;
}

class ToneTrackWaiting : public ToneTrackTest, public testing::WithParamInterface<WaitForALateTone> {};

TEST_P(ToneTrackWaiting, ForALateToneFollowsOnOrIsPlacedAfresh)
{
    const WaitForALateTone& wait = GetParam();
    ToneTrack track(wait.underflows_reported ? BlockTiming::estimated_underflows_reported
                                             : BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    track.add(tones_[0]); // 10 ms
    Stream stream{track, show_start + delay, {}};
    EXPECT_EQ(stream.ask(20 * per_ms), 10 * per_ms);
    stream.heard += wait.shift;
    for (std::size_t i = 1; i < tones_.size(); ++i)
        track.add(tones_[i]);
    track.end();
    stream.ask(wave_.size() + 1000 * per_ms);
    EXPECT_TRUE(qx_test::is_wave_with_break(stream.played, wave_, 10 * per_ms, wait.silence, wait.skipped));
}

INSTANTIATE_TEST_SUITE_P(
    Stream, ToneTrackWaiting,
    testing::Values(
        WaitForALateTone{"UnderflowsReportedAnEarlyLatencyIsNotFollowed", true, -25 * ms, 0 * ms, 0 * ms},
        WaitForALateTone{"UnderflowsReportedALateLatencyIsNotFollowed", true, 43 * ms, 0 * ms, 0 * ms},
        WaitForALateTone{"UnderflowsUnreportedAnEarlyLatencyHoldsTheSoundBack", false, -25 * ms, 25 * ms, 0 * ms},
        WaitForALateTone{"UnderflowsUnreportedAMissedCycleIsPutRight", false, 43 * ms, 0 * ms, 43 * ms}),
    [](const testing::TestParamInfo<WaitForALateTone>& info) { return std::string(info.param.name); });

struct Hiccup {
    const char* name;
    std::chrono::nanoseconds shift;   // how far the stream's timing moves after 50 ms of sound
    bool underflow;                   // whether the stream ran dry meanwhile
    std::chrono::nanoseconds silence; // silence the track then writes
    std::chrono::nanoseconds skipped; // sound it drops
};

void PrintTo(const Hiccup& c, std::ostream* os)
{
    *os << c.name;
}

class ToneTrackHiccup : public ToneTrackTest, public testing::WithParamInterface<Hiccup> {};

TEST_P(ToneTrackHiccup, ComesBackInStepWithTheTimetable)
{
    const Hiccup& hiccup = GetParam();
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    for (const ScheduledTone& tone : tones_)
        track.add(tone);
    track.end();
    Stream stream{track, show_start + delay, {}};
    const std::size_t before = 50 * per_ms;
    stream.ask(before);
    stream.heard += hiccup.shift;
    if (hiccup.underflow)
        track.resync();
    stream.ask(wave_.size() + 1000 * per_ms);
    EXPECT_TRUE(qx_test::is_wave_with_break(stream.played, wave_, before, hiccup.silence, hiccup.skipped));
}

INSTANTIATE_TEST_SUITE_P(
    Stream, ToneTrackHiccup,
    testing::Values(Hiccup{"AWanderingEstimateIsIgnored", 300 * ms, false, 0 * ms, 0 * ms},
                    Hiccup{"AWanderingEstimateBackIsIgnored", -300 * ms, false, 0 * ms, 0 * ms},
                    Hiccup{"SlightlyLateAfterAnUnderflowGoesOnSeamlessly", ToneTrack::drift_limit - 1 * ms, true, 0 * ms, 0 * ms},
                    Hiccup{"SlightlyEarlyAfterAnUnderflowGoesOnSeamlessly", -ToneTrack::drift_limit + 1 * ms, true,
                           0 * ms, 0 * ms},
                    Hiccup{"AnUnderflowDropsWhatWasMissed", 80 * ms, true, 0 * ms, 80 * ms},
                    Hiccup{"PlayingSoonerAfterAnUnderflowWaitsWithSilence", -70 * ms, true, 70 * ms, 0 * ms}),
    [](const testing::TestParamInfo<Hiccup>& info) { return std::string(info.param.name); });

TEST_F(ToneTrackTest, AGapInTheTimetableIsSilence)
{
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    // The show was stopped for 3 s after the melody's opening.
    const std::size_t opening = 3;
    std::vector<ScheduledTone> moved = tones_;
    for (std::size_t i = opening; i < moved.size(); ++i)
        moved[i].begins += 3000 * ms;
    for (const ScheduledTone& tone : moved)
        track.add(tone);
    track.end();
    Stream stream{track, show_start + delay, {}};
    stream.ask(wave_.size() + 3000 * per_ms);

    std::size_t opening_samples = (10 + 109 + 37) * per_ms;
    ASSERT_EQ(stream.played.size(), wave_.size() + 3000 * per_ms);
    EXPECT_TRUE(std::equal(wave_.begin(), wave_.begin() + static_cast<std::ptrdiff_t>(opening_samples),
                           stream.played.begin()));
    EXPECT_TRUE(all_silent(stream.played, opening_samples, 3000 * per_ms));
    EXPECT_TRUE(std::equal(wave_.begin() + static_cast<std::ptrdiff_t>(opening_samples), wave_.end(),
                           stream.played.begin() + static_cast<std::ptrdiff_t>(opening_samples + 3000 * per_ms)));
    EXPECT_TRUE(track.finished());
}

TEST_F(ToneTrackTest, AfterAHoldTheNextTonesAreHeardTheirDelayAfterTheirPlace)
{
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    const std::size_t opening = 3;
    for (std::size_t i = 0; i < opening; ++i)
        track.add(tones_[i]);
    Stream stream{track, show_start + delay, {}};
    const std::size_t opening_samples = (10 + 109 + 37) * per_ms;
    EXPECT_EQ(stream.ask(opening_samples + 5 * per_ms), opening_samples);
    // The show is held for 3 s; the stream runs dry and keeps asking.
    for (std::chrono::nanoseconds t = 0 * ms; t < 3000 * ms; t += 5 * ms) {
        stream.heard = show_start + delay + (156 + 5) * ms + t;
        EXPECT_EQ(stream.ask(5 * per_ms), 0u);
    }
    track.resync();
    // Let go, the show places the rest of its tones from now on...
    const ShowTime released = tones_[opening].begins + 3000 * ms;
    for (std::size_t i = opening; i < tones_.size(); ++i) {
        ScheduledTone moved = tones_[i];
        moved.begins += 3000 * ms;
        track.add(moved);
    }
    track.end();
    // ...and the stream, with 30 ms less queued than the delay, asks again.
    stream.heard = released + delay - 30 * ms;
    stream.ask(wave_.size());
    ASSERT_EQ(stream.played.size(), wave_.size() + 30 * per_ms);
    EXPECT_TRUE(all_silent(stream.played, opening_samples, 30 * per_ms));
    EXPECT_TRUE(std::equal(wave_.begin() + static_cast<std::ptrdiff_t>(opening_samples), wave_.end(),
                           stream.played.begin() + static_cast<std::ptrdiff_t>(opening_samples + 30 * per_ms)));
}

TEST_F(ToneTrackTest, KnowsWhenWhatFollowsIsDueInThePast)
{
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    for (const ScheduledTone& tone : tones_)
        track.add(tone);
    Stream stream{track, show_start + delay, {}};
    stream.ask(50 * per_ms);
    // What follows on is the show's 50th millisecond, due at start + delay + 50 ms.
    const ShowTime due = show_start + delay + 50 * ms;
    EXPECT_FALSE(track.fallen_behind(due));
    EXPECT_FALSE(track.fallen_behind(due + ToneTrack::drift_limit));
    EXPECT_TRUE(track.fallen_behind(due + ToneTrack::drift_limit + 1 * ms));
    // Placed afresh, it is in step again.
    track.resync();
    stream.heard = due + 3000 * ms;
    stream.ask(5 * per_ms);
    EXPECT_FALSE(track.fallen_behind(due + 3000 * ms));
}

// The server's first request comes late into the show: a little late (its
// latency wandered since it was measured) and the first tone still starts
// whole, the sound following its text that much later; later than that,
// the server started late, and the show's sound starts in step mid-show.
struct LateStart {
    const char* name;
    std::chrono::nanoseconds late;
    std::size_t dropped; // samples
};

void PrintTo(const LateStart& c, std::ostream* os)
{
    *os << c.name;
}

class ToneTrackLateStart : public ToneTrackTest, public testing::WithParamInterface<LateStart> {};

TEST_P(ToneTrackLateStart, StartsWholeOrInStep)
{
    const LateStart& start = GetParam();
    ToneTrack track(BlockTiming::estimated_underflows_unreported);
    track.begin(delay);
    for (const ScheduledTone& tone : tones_)
        track.add(tone);
    track.end();
    Stream stream{track, show_start + delay + start.late, {}};
    stream.ask(wave_.size());
    ASSERT_EQ(stream.played.size(), wave_.size() - start.dropped);
    EXPECT_TRUE(std::equal(wave_.begin() + static_cast<std::ptrdiff_t>(start.dropped), wave_.end(),
                           stream.played.begin()));
    const std::chrono::nanoseconds heard_late = start.dropped == 0 ? start.late : 0 * ms;
    EXPECT_NEAR(static_cast<double>(track.last_heard().time_since_epoch().count()),
                static_cast<double>((tones_.back().ends() + delay + heard_late).time_since_epoch().count()),
                21000.0); // a sample, in nanoseconds
}

INSTANTIATE_TEST_SUITE_P(
    By, ToneTrackLateStart,
    testing::Values(LateStart{"AMeasuredLatencyOff", 7 * ms, 0},
                    LateStart{"AsMuchAsItsSlack", ToneTrack::start_slack, 0},
                    LateStart{"AServerThatStartedLate", 130 * ms, 130 * per_ms}),
    [](const testing::TestParamInfo<LateStart>& info) { return std::string(info.param.name); });

// While the sound follows on, the output reports (and trusts) that it is
// heard `shift` later than the track's delay: its first sound was placed by
// a latency that left part of the output out, or the stream moved to
// another sink. The sound goes on without a seam; the delay, which the text
// waits, follows a shift past the tolerance and no smaller one.
struct LatencyReported {
    const char* name;
    std::chrono::nanoseconds shift;
    std::chrono::nanoseconds delay_after;
};

void PrintTo(const LatencyReported& c, std::ostream* os)
{
    *os << c.name;
}

class ToneTrackLatency : public ToneTrackTest, public testing::WithParamInterface<LatencyReported> {};

TEST_P(ToneTrackLatency, IsFollowedByTheDelayWithoutASeam)
{
    const LatencyReported& reported = GetParam();
    ToneTrack track(BlockTiming::estimated_underflows_reported);
    track.begin(delay);
    for (const ScheduledTone& tone : tones_)
        track.add(tone);
    track.end();
    Stream stream{track, show_start + delay, {}};
    stream.ask(20 * per_ms);
    EXPECT_EQ(track.delay(), delay);
    stream.heard += reported.shift;
    while (!track.finished()) {
        track.follow_latency(stream.heard);
        if (stream.ask(5 * per_ms) == 0)
            break;
    }
    EXPECT_EQ(stream.played, wave_);
    EXPECT_EQ(track.delay(), reported.delay_after);
    EXPECT_NEAR(static_cast<double>(track.last_heard().time_since_epoch().count()),
                static_cast<double>((tones_.back().ends() + reported.delay_after).time_since_epoch().count()),
                21000.0); // a sample, in nanoseconds
}

INSTANTIATE_TEST_SUITE_P(
    When, ToneTrackLatency,
    testing::Values(LatencyReported{"ItGrowsPastTheTolerance", 29 * ms, delay + 29 * ms},
                    LatencyReported{"ItShrinksPastTheTolerance", -25 * ms, delay - 25 * ms},
                    LatencyReported{"ItWandersWithinTheTolerance", ToneTrack::latency_tolerance, delay}),
    [](const testing::TestParamInfo<LatencyReported>& info) { return std::string(info.param.name); });

}  // namespace
