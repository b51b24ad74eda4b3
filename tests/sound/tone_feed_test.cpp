// What an output's sound thread makes of the tones the show hands over: each
// block the seamless wave at its place a fixed delay behind the timetable,
// silence where a tone came too late, back in step after a block is heard
// late, and the show's thread told when the last tone is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/tone_wave.h"
#include "support/wave_with_break.h"
#include "sound/tone_feed.h"
#include "sound/tone_queue.h"
#include "sound/tone_ring.h"
#include "sound/tone_synth.h"
#include "sound/tone_track.h"

namespace {

using qx::BlockTiming;
using qx::ScheduledTone;
using qx::ShowClock;
using qx::ShowTime;
using qx::ToneFeed;
using qx::ToneTrack;
using qx_test::all_silent;
using qx_test::ms;
using qx_test::per_ms;
using qx_test::show_start;

// An output's sound thread: blocks of `block` samples, one after the other,
// the first heard at `heard`.
struct SoundThread {
    ToneFeed& feed;
    std::size_t block;
    ShowTime heard;
    std::vector<std::int16_t> played;
    std::size_t carried = 0; // of them, what render() said carries the show

    ShowTime block_end() const { return heard + qx::duration_of_samples(static_cast<std::int64_t>(block)); }

    // One block, as an output asks for it: the tones handed over since the
    // last, the block written where it is heard, the news published.
    // Returns what report_to_show() said.
    bool next()
    {
        std::vector<std::int16_t> samples(block, 12345); // what the API's buffer held before
        feed.take_tones();
        carried += feed.render(heard, samples.data(), samples.size());
        const bool told_finished = feed.report_to_show();
        played.insert(played.end(), samples.begin(), samples.end());
        heard = block_end();
        return told_finished;
    }
};

std::vector<std::int16_t> silence(std::size_t count)
{
    return std::vector<std::int16_t>(count, 0);
}

std::vector<std::int16_t> joined(std::vector<std::int16_t> first, const std::vector<std::int16_t>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

std::vector<std::int16_t> part(const std::vector<std::int16_t>& wave, std::size_t from, std::size_t count)
{
    return std::vector<std::int16_t>(wave.begin() + static_cast<std::ptrdiff_t>(from),
                                     wave.begin() + static_cast<std::ptrdiff_t>(from + count));
}

class ToneFeedTest : public testing::Test {
protected:
    void SetUp() override
    {
        tones_ = qx_test::opening_and_clicks(show_start);
        wave_ = qx_test::seamless(tones_);
    }

    // Hands over every tone and the end, as a show that placed them all
    // before the sound thread's next block.
    void play_all()
    {
        for (const ScheduledTone& tone : tones_)
            feed_.play(tone);
        feed_.end();
    }

    ToneFeed feed_;
    std::vector<ScheduledTone> tones_;
    std::vector<std::int16_t> wave_;
};

TEST_F(ToneFeedTest, TheLagIsTheDelaySetOnceReady)
{
    EXPECT_EQ(feed_.lag(), 0 * ms);
    feed_.set_delay(50 * ms);
    EXPECT_EQ(feed_.lag(), 50 * ms);
}

TEST_F(ToneFeedTest, IsSilenceUntilTheShowBegins)
{
    feed_.set_delay(20 * ms);
    SoundThread sound{feed_, 20 * per_ms, show_start, {}};
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(sound.next());
    EXPECT_EQ(sound.played, silence(60 * per_ms));
    EXPECT_FALSE(feed_.finished());
}

// How the sound thread asks for blocks, and how the show hands its tones
// over.
struct Feeding {
    const char* name;
    std::chrono::nanoseconds latency; // of the first block, a block before it is heard
    std::size_t block;                // samples
    bool as_placed; // each tone just before the block it sounds in, else all before the first
};

void PrintTo(const Feeding& c, std::ostream* os)
{
    *os << c.name;
}

class ToneFeedFeeding : public ToneFeedTest, public testing::WithParamInterface<Feeding> {};

TEST_P(ToneFeedFeeding, BlocksSoundTheTonesHandedOverAsTheTrackDoes)
{
    const Feeding& feeding = GetParam();
    feed_.set_delay(feeding.latency + qx::duration_of_samples(static_cast<std::int64_t>(feeding.block)));
    const std::chrono::nanoseconds delay = feed_.lag();
    // The stream starts 20 ms before the sound is due.
    const std::size_t lead = 20 * per_ms;
    SoundThread sound{feed_, feeding.block, show_start + delay - 20 * ms, {}};
    std::size_t handed_over = 0;
    if (!feeding.as_placed)
        play_all();
    while (!feed_.finished()) {
        ASSERT_LT(sound.played.size(), lead + wave_.size() + 10 * feeding.block) << "never finished";
        if (feeding.as_placed) {
            // The tones that begin before the block's last sample is due on
            // the timetable; after the last of them, the end.
            while (handed_over < tones_.size() && tones_[handed_over].begins < sound.block_end() - delay)
                feed_.play(tones_[handed_over++]);
            if (handed_over == tones_.size())
                feed_.end();
        }
        sound.next();
    }
    ASSERT_GE(sound.played.size(), lead + wave_.size());
    const std::vector<std::int16_t> expected =
        joined(joined(silence(lead), wave_), silence(sound.played.size() - lead - wave_.size()));
    EXPECT_EQ(sound.played, expected);
    EXPECT_EQ(feed_.lag(), delay);
    EXPECT_EQ(feed_.last_heard(), tones_.back().ends() + delay);
}

INSTANTIATE_TEST_SUITE_P(
    By, ToneFeedFeeding,
    testing::Values(Feeding{"PipeWireCyclesAllHandedOverAtOnce", 43 * ms, 2048, false},
                    Feeding{"PipeWireCyclesHandedOverAsPlaced", 43 * ms, 2048, true},
                    Feeding{"AlsaPeriodsHandedOverAsPlaced", 180 * ms, 20 * per_ms, true},
                    Feeding{"OddBlocksHandedOverAsPlaced", 0 * ms, 333, true}),
    [](const testing::TestParamInfo<Feeding>& info) { return std::string(info.param.name); });

// A stream that must deliver every block whole, as PipeWire's must each
// cycle: when the timetable has not placed the next tone in time, the rest
// of the block is silence, whatever the API's buffer held, and the tones
// after it are heard where they belong, not late.
TEST_F(ToneFeedTest, AToneNotHandedOverInTimeIsSilenceAndTheRestStaysInPlace)
{
    feed_.set_delay(25 * ms);
    const std::chrono::nanoseconds delay = feed_.lag();
    SoundThread sound{feed_, 25 * per_ms, show_start + delay, {}};
    feed_.play(tones_[0]); // 10 ms
    sound.next();
    for (std::size_t i = 1; i < tones_.size(); ++i)
        feed_.play(tones_[i]); // a block late
    sound.next();
    sound.next();
    // The first tone, then silence for the rest of the first block, then
    // the wave from where it is due at the start of the second.
    const std::size_t block = 25 * per_ms;
    EXPECT_EQ(part(sound.played, 0, 10 * per_ms), part(wave_, 0, 10 * per_ms));
    EXPECT_TRUE(all_silent(sound.played, 10 * per_ms, 15 * per_ms));
    EXPECT_EQ(part(sound.played, block, 2 * block), part(wave_, block, 2 * block));
}

// A show placed further ahead than the track holds: the tones beyond its
// room wait in the queue, and each is heard in its place.
TEST_F(ToneFeedTest, TonesBeyondTheTracksRoomWaitTheirTurn)
{
    tones_.clear();
    for (ShowTime at = show_start; tones_.size() < qx::ToneRing::capacity + 100; at = tones_.back().ends())
        tones_.push_back({1000, 1, at});
    wave_ = qx_test::seamless(tones_);
    feed_.set_delay(20 * ms);
    const std::chrono::nanoseconds delay = feed_.lag();
    SoundThread sound{feed_, 20 * per_ms, show_start + delay, {}};
    std::size_t handed_over = 0;
    while (handed_over < qx::ToneQueue::capacity)
        feed_.play(tones_[handed_over++]);
    sound.next();
    while (handed_over < tones_.size())
        feed_.play(tones_[handed_over++]);
    feed_.end();
    while (!feed_.finished()) {
        ASSERT_LT(sound.played.size(), wave_.size() + 100 * per_ms) << "never finished";
        sound.next();
    }
    ASSERT_GE(sound.played.size(), wave_.size());
    EXPECT_EQ(part(sound.played, 0, wave_.size()), wave_);
    EXPECT_EQ(feed_.last_heard(), tones_.back().ends() + delay);
}

// The API says of each block when it is heard; after a block that comes
// late or early (a graph's missed cycle, a device that ran dry, a stop),
// the feed places its sound afresh. Where that time is an estimate, only
// after an underflow the output reports.
struct Hiccup {
    const char* name;
    std::chrono::nanoseconds shift;   // how far the blocks' timing moves after 60 ms of sound
    std::chrono::nanoseconds silence; // silence the feed then writes
    std::chrono::nanoseconds skipped; // sound it drops
    bool estimated = false;           // the blocks' times are estimates (BlockTiming)
    bool reported = false;            // the output reports the underflow (resync)
};

void PrintTo(const Hiccup& c, std::ostream* os)
{
    *os << c.name;
}

class ToneFeedHiccup : public ToneFeedTest, public testing::WithParamInterface<Hiccup> {};

TEST_P(ToneFeedHiccup, ComesBackInStepWithTheTimetable)
{
    const Hiccup& hiccup = GetParam();
    if (hiccup.estimated)
        feed_.set_block_timing(BlockTiming::estimated_underflows_reported);
    feed_.set_delay(20 * ms);
    const std::chrono::nanoseconds delay = feed_.lag();
    play_all();
    SoundThread sound{feed_, 20 * per_ms, show_start + delay, {}};
    const std::size_t before = 60 * per_ms;
    for (int i = 0; i < 3; ++i)
        sound.next();
    sound.heard += hiccup.shift;
    if (hiccup.reported)
        feed_.resync();
    while (!feed_.finished())
        sound.next();

    // The blocks after the end are silence.
    EXPECT_TRUE(qx_test::is_wave_with_break(sound.played, wave_, before, hiccup.silence, hiccup.skipped, true));
}

INSTANTIATE_TEST_SUITE_P(
    After, ToneFeedHiccup,
    testing::Values(Hiccup{"ABlockSlightlyLateGoesOnSeamlessly", ToneTrack::drift_limit - 1 * ms, 0 * ms, 0 * ms},
                    Hiccup{"ABlockSlightlyEarlyGoesOnSeamlessly", -ToneTrack::drift_limit + 1 * ms, 0 * ms, 0 * ms},
                    Hiccup{"ALateBlockSkipsWhatWasMissed", 80 * ms, 0 * ms, 80 * ms},
                    Hiccup{"AnEarlyBlockWaitsWithSilence", -70 * ms, 70 * ms, 0 * ms},
                    Hiccup{"AnEstimateOffByMuchIsNotFollowed", 80 * ms, 0 * ms, 0 * ms, true, false},
                    Hiccup{"ALateBlockAfterAReportedUnderflowSkipsWhatWasMissed", 80 * ms, 0 * ms, 80 * ms, true, true},
                    Hiccup{"AnEarlyBlockAfterAReportedUnderflowWaitsWithSilence", -70 * ms, 70 * ms, 0 * ms, true, true}),
    [](const testing::TestParamInfo<Hiccup>& info) { return std::string(info.param.name); });

TEST_F(ToneFeedTest, TellsOnceThatTheLastToneIsWrittenOnlyAfterTheEnd)
{
    feed_.set_delay(20 * ms);
    const std::chrono::nanoseconds delay = feed_.lag();
    for (const ScheduledTone& tone : tones_)
        feed_.play(tone);
    SoundThread sound{feed_, 20 * per_ms, show_start + delay, {}};
    // Every tone written, but more may come.
    while (sound.played.size() < wave_.size() + 100 * per_ms)
        EXPECT_FALSE(sound.next());
    EXPECT_FALSE(feed_.finished());
    feed_.end();
    EXPECT_TRUE(sound.next());
    EXPECT_TRUE(feed_.finished());
    EXPECT_EQ(feed_.last_heard(), tones_.back().ends() + delay);
    EXPECT_FALSE(sound.next());
    EXPECT_TRUE(feed_.finished());
}

// An output that stops writing after the show (PulseAudio's) writes the
// last block only up to the show's last sample.
TEST_F(ToneFeedTest, TheBlocksCarryTheShowUpToItsLastSample)
{
    feed_.set_delay(20 * ms);
    play_all();
    SoundThread sound{feed_, 7 * per_ms, show_start + feed_.lag() - 3 * ms, {}};
    while (!feed_.finished())
        sound.next();
    sound.next();
    EXPECT_EQ(sound.carried, 3 * per_ms + wave_.size());
}

// The first block is heard a little later than the delay set when the
// output got ready: the first tone still starts whole, and the show's text
// and its end follow that much later.
TEST_F(ToneFeedTest, TheLagGrowsByAsMuchAsTheFirstToneIsHeardLate)
{
    feed_.set_delay(20 * ms);
    const std::chrono::nanoseconds delay = feed_.lag();
    play_all();
    SoundThread sound{feed_, 20 * per_ms, show_start + delay + 7 * ms, {}};
    sound.next();
    EXPECT_EQ(feed_.lag(), delay + 7 * ms);
    EXPECT_EQ(part(sound.played, 0, 20 * per_ms), part(wave_, 0, 20 * per_ms));
    while (!feed_.finished())
        sound.next();
    EXPECT_EQ(feed_.last_heard(), tones_.back().ends() + delay + 7 * ms);
}

}  // namespace
