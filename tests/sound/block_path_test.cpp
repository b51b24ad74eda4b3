// The one block path every output's sound takes, driven by a device of the
// tests' own on a clock the test moves: a push device keeps only the
// pause's fill queued and then the whole buffer, the show's first sound is
// heard right after that fill, every sample rendered reaches the device
// whatever it takes at a time, a device that ran dry gets the sound back in
// step, one that failed ends the stream, and a latency that changed moves
// the show's lag, not its sound; a pull output's delay is a block's latency
// and a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/stream/block_path.h"
#include "sound/tone_synth.h"
#include "support/fake_push_device.h"
#include "support/tone_wave.h"
#include "support/wave_with_break.h"

namespace {

using qx::BlockFlow;
using qx::BlockHeard;
using qx::BlockPath;
using qx::PushDevice;
using qx::ScheduledTone;
using qx::ShowTime;
using qx::StreamNews;
using qx_test::FakePushDevice;
using qx_test::ms;
using qx_test::per_ms;

std::vector<std::int16_t> silence(std::size_t count)
{
    return std::vector<std::int16_t>(count, 0);
}

std::vector<std::int16_t> from(const std::vector<std::int16_t>& samples, std::size_t first)
{
    return std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
}

constexpr std::size_t period = qx_test::fake_period;
const PushDevice::Geometry& periods = qx_test::fake_periods;

// The stream's writer and the device taking turns, a period at a time, as a
// writer that wakes when the device has room for one.
class PushPathTest : public testing::Test {
protected:
    void SetUp() override { heard_.reserve(120 * 1000 * per_ms); }

    FakePushDevice& device(FakePushDevice::Faults faults = {})
    {
        device_ = std::make_unique<FakePushDevice>(periods, qx_test::show_start, heard_, faults);
        return *device_;
    }

    // The writer writes what is due, then the device plays a period;
    // `rounds` times, or with `rounds` 0 until the show's last tone is
    // written and a buffer after.
    void run(unsigned rounds = 0)
    {
        for (unsigned round = 0; rounds == 0 || round < rounds; ++round) {
            writing_ = path_.write_due(*device_);
            device_->play(period);
            if (rounds == 0 && path_.feed().finished() && ++after_end_ > periods.buffer / period)
                return;
            ASSERT_LT(heard_.size(), 100 * 1000 * per_ms) << "never finished";
        }
    }

    // The key: the show's delay as the stream has it, and its tones placed
    // from now on, all at once.
    void key()
    {
        path_.feed().set_delay(path_.news().latency());
        key_at_ = heard_.size();
        // Two seconds of it, longer than the device's buffer many times.
        tones_ = qx_test::opening_and_clicks(device_->now());
        while (tones_.back().ends() - tones_.front().begins < 2000 * ms)
            tones_.push_back({1000, 1, tones_.back().ends()});
        wave_ = qx_test::seamless(tones_);
        for (const ScheduledTone& tone : tones_)
            path_.feed().play(tone);
        path_.feed().end();
    }

    // What was heard from the key on.
    std::vector<std::int16_t> heard_from_key() const { return from(heard_, key_at_); }
    // The wave after what the pause's fill held at the key, and silence.
    std::vector<std::int16_t> expected_from_key(std::size_t held) const
    {
        std::vector<std::int16_t> expected = silence(held);
        expected.insert(expected.end(), wave_.begin(), wave_.end());
        expected.resize(heard_.size() - key_at_, 0);
        return expected;
    }

    BlockPath path_;
    std::vector<std::int16_t> heard_;
    std::unique_ptr<FakePushDevice> device_;
    std::vector<ScheduledTone> tones_;
    std::vector<std::int16_t> wave_;
    std::size_t key_at_ = 0;
    bool writing_ = true;
    unsigned after_end_ = 0;
};

TEST_F(PushPathTest, KeepsThePausesFillThenTheWholeBufferAndTheShowFollowsTheFill)
{
    FakePushDevice& fake = device();
    run(10);
    EXPECT_EQ(fake.most_queued_in_pause(), periods.pause_fill);
    EXPECT_EQ(path_.news().state(), StreamNews::State::steady);
    EXPECT_TRUE(std::all_of(heard_.begin(), heard_.end(), [](std::int16_t s) { return s == 0; }));
    // At the key the device holds what is left of the pause's fill: the
    // show's first sound is heard once that has played, the latency the
    // stream reported.
    const std::size_t held = fake.queued();
    key();
    EXPECT_EQ(path_.feed().lag(), qx::duration_of_samples(static_cast<std::int64_t>(held)));
    run();
    EXPECT_TRUE(writing_);
    EXPECT_EQ(fake.most_queued(), periods.buffer) << "the buffer was not kept full in the show";
    EXPECT_EQ(heard_from_key(), expected_from_key(held));
    EXPECT_EQ(path_.feed().last_heard(), tones_.back().ends() + path_.feed().lag());
}

// However little a device takes at a time, every sample rendered reaches it
// once, in order: none is lost, none written twice.
struct Taking {
    const char* name;
    FakePushDevice::Faults faults;
};

void PrintTo(const Taking& taking, std::ostream* os)
{
    *os << taking.name;
}

class PushPathTaking : public PushPathTest, public testing::WithParamInterface<Taking> {};

TEST_P(PushPathTaking, EverySampleRenderedReachesTheDeviceOnce)
{
    FakePushDevice& fake = device(GetParam().faults);
    run(10);
    const std::size_t held = fake.queued();
    key();
    run();
    EXPECT_TRUE(writing_);
    EXPECT_EQ(fake.recoveries(), 0u) << "the device ran dry";
    EXPECT_EQ(heard_from_key(), expected_from_key(held));
}

INSTANTIATE_TEST_SUITE_P(
    By, PushPathTaking,
    testing::Values(Taking{"ADeviceThatTakesAWholeBlock", {}}, Taking{"ADeviceThatTakesPartOfABlockAtATime", {100}},
                    Taking{"ADeviceThatNowAndThenTakesNothing", {SIZE_MAX, 3}},
                    Taking{"ADeviceThatTakesPartsAndNowAndThenNothing", {333, 5}}),
    [](const testing::TestParamInfo<Taking>& info) { return std::string(info.param.name); });

// A device that ran dry (the writer held up, the machine busy) gets the sound
// back in step: what should have been heard meanwhile is cut, whether the
// device says so or only its next block is late.
struct DryRun {
    const char* name;
    bool told;
};

void PrintTo(const DryRun& dry, std::ostream* os)
{
    *os << dry.name;
}

class PushPathRunsDry : public PushPathTest, public testing::WithParamInterface<DryRun> {};

TEST_P(PushPathRunsDry, GetsTheSoundBackInStep)
{
    FakePushDevice::Faults faults;
    faults.tells_underflow = GetParam().told;
    FakePushDevice& fake = device(faults);
    run(10);
    const std::size_t held = fake.queued();
    key();
    run(10);
    // The writer held up for half a second: the device plays all it held,
    // then 300 ms of nothing.
    const std::size_t stall = 500 * per_ms;
    const std::size_t dry = stall - fake.queued();
    fake.play(stall);
    run();
    EXPECT_TRUE(writing_);
    EXPECT_EQ(fake.recoveries(), GetParam().told ? 1u : 0u);
    // The break is what the device played of nothing; the sound after it
    // is where the timetable has it.
    const std::vector<std::int16_t> played = from(heard_from_key(), held);
    const std::size_t up_to_break = 10 * period + (stall - dry) - held;
    EXPECT_TRUE(qx_test::is_wave_with_break(played, wave_, up_to_break, dry / per_ms * ms, dry / per_ms * ms, true));
}

INSTANTIATE_TEST_SUITE_P(When, PushPathRunsDry,
                         testing::Values(DryRun{"ItSaysSo", true}, DryRun{"ItOnlyPlaysLate", false}),
                         [](const testing::TestParamInfo<DryRun>& info) { return std::string(info.param.name); });

TEST_F(PushPathTest, ADeviceThatFailedForGoodEndsTheStream)
{
    FakePushDevice& fake = device();
    run(10);
    key();
    run(10);
    fake.fail();
    EXPECT_FALSE(path_.write_due(fake));
    EXPECT_EQ(path_.news().state(), StreamNews::State::failed);
}

// A device whose latency grows while its blocks follow on (its sink moved
// to headphones that hold more): the show's lag follows it, and the sound
// goes on without a seam.
TEST_F(PushPathTest, ALatencyThatGrowsMovesTheLagNotTheSound)
{
    FakePushDevice& fake = device();
    run(10);
    const std::size_t held = fake.queued();
    key();
    run(10);
    const std::chrono::nanoseconds lag = path_.feed().lag();
    fake.add_latency(100 * ms);
    run();
    EXPECT_EQ(path_.feed().lag(), lag + 100 * ms);
    EXPECT_EQ(heard_from_key(), expected_from_key(held));
}

// A pull output's API asks for each block as its last sample's place comes:
// the show's delay is the block's latency and a block.
TEST(PullPath, TheDelayIsABlocksLatencyAndABlock)
{
    BlockPath path;
    std::vector<std::int16_t> block(1024, 12345);
    const ShowTime asked_at = qx_test::show_start;
    path.render_asked(asked_at, {asked_at + 43 * ms, BlockFlow::follows_on}, block.data(), block.size());
    EXPECT_EQ(path.news().state(), StreamNews::State::steady);
    EXPECT_EQ(path.news().latency(), 43 * ms + qx::duration_of_samples(1024));
    EXPECT_EQ(block, silence(1024)) << "the pause is silence, whatever the API's buffer held";
}

// After a cycle the graph missed, the next block is placed by its time
// afresh: what was missed is cut, the rest in step.
TEST(PullPath, AfterAMissedCycleTheSoundIsPlacedAfresh)
{
    BlockPath path;
    const std::size_t cycle = 1024;
    const ShowTime start = qx_test::show_start;
    path.feed().set_delay(20 * ms);
    const std::vector<ScheduledTone> tones = qx_test::opening_and_clicks(start);
    const std::vector<std::int16_t> wave = qx_test::seamless(tones);
    for (const ScheduledTone& tone : tones)
        path.feed().play(tone);
    path.feed().end();
    std::vector<std::int16_t> played;
    ShowTime heard = start + 20 * ms;
    for (int i = 0; !path.feed().finished(); ++i) {
        ASSERT_LT(i, 1000) << "never finished";
        BlockFlow flow = BlockFlow::follows_on;
        if (i == 3) {
            heard += 60 * ms; // a cycle the graph missed, and more
            flow = BlockFlow::broke_off;
        }
        std::vector<std::int16_t> block(cycle, 12345);
        path.render_asked(heard - 20 * ms, {heard, flow}, block.data(), block.size());
        played.insert(played.end(), block.begin(), block.end());
        heard += qx::duration_of_samples(cycle);
    }
    EXPECT_TRUE(qx_test::is_wave_with_break(played, wave, 3 * cycle, 0 * ms, 60 * ms, true));
}

}  // namespace
