// The show's side of a stream, with its own writer thread and a device of
// the tests' own on the show's clock: it starts once the device has taken a
// block, or says why not; at the end it returns once the last tone has been
// written and heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "show/show_clock.h"
#include "sound/stream/sound_stream.h"
#include "support/fake_push_device.h"
#include "support/tone_wave.h"

namespace {

using qx::PushDevice;
using qx::ScheduledTone;
using qx::ShowClock;
using qx::ShowTime;
using qx::SoundStream;
using qx_test::FakePushDevice;
using qx_test::ms;
using qx_test::per_ms;

constexpr std::size_t period = qx_test::fake_period;
const PushDevice::Geometry& periods = qx_test::fake_periods;

FakePushDevice::Faults on_show_clock()
{
    FakePushDevice::Faults faults;
    faults.on_show_clock = true;
    return faults;
}

TEST(SoundStream, FinishReturnsOnceTheLastToneIsWrittenAndHeard)
{
    std::vector<std::int16_t> heard;
    heard.reserve(10 * 1000 * per_ms);
    SoundStream stream;
    std::string problem;
    ASSERT_TRUE(stream.start(std::make_unique<FakePushDevice>(periods, ShowClock::now(), heard, on_show_clock()),
                             problem))
        << problem;
    stream.wait_until_ready(ShowClock::now() + 1000 * ms);
    const std::chrono::nanoseconds lag = stream.lag();
    EXPECT_GT(lag, 0 * ms);
    EXPECT_LE(lag, qx::duration_of_samples(static_cast<std::int64_t>(periods.pause_fill)));

    const std::vector<ScheduledTone> tones = qx_test::opening_and_clicks(ShowClock::now());
    for (const ScheduledTone& tone : tones)
        stream.play(tone);
    stream.begin_show();
    stream.finish();
    // The lag may have grown a little as the first tone was heard.
    EXPECT_GE(ShowClock::now(), tones.back().ends() + lag);
    EXPECT_LT(ShowClock::now(), tones.back().ends() + stream.lag() + SoundStream::finish_time);
}

// A device that breaks at once and cannot be set going again.
TEST(SoundStream, ADeviceThatTakesNoBlockIsNotStarted)
{
    std::vector<std::int16_t> heard;
    auto device = std::make_unique<FakePushDevice>(periods, ShowClock::now(), heard, on_show_clock());
    device->fail();
    SoundStream stream;
    std::string problem;
    const ShowTime called = ShowClock::now();
    EXPECT_FALSE(stream.start(std::move(device), problem));
    EXPECT_EQ(problem, "the stream did not start");
    EXPECT_LT(ShowClock::now(), called + qx::SoundDevice::connect_time) << "it waited for a stream that had failed";
}

}  // namespace
