// The show's sound kept playing, through devices of the tests' own on the
// show's clock: when the device fails (unplugged, or its API says the
// default device changed), the sound is opened again on what is there, as
// often as it takes, and joins the show in step with the timetable, its
// wave running on as if nothing had been missed, the text's lag unchanged;
// the line after the show says what became of it. One that never comes
// back leaves the show silent, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "show/show_clock.h"
#include "show/show_schedule.h"
#include "sound/stream/recovering_sound.h"
#include "sound/stream/sound_stream.h"
#include "support/fake_push_device.h"
#include "support/tone_wave.h"

namespace {

using qx::PushDevice;
using qx::RecoveringSound;
using qx::ScheduledTone;
using qx::ShowClock;
using qx::ShowTime;
using qx::SoundStream;
using qx_test::FakePushDevice;
using qx_test::ms;
using qx_test::per_ms;
using namespace std::chrono_literals;

constexpr std::size_t period = qx_test::fake_period;
const PushDevice::Geometry& periods = qx_test::fake_periods;

// The devices the sound is opened on, one after the other, each with what
// it played and when it began to.
class Devices {
public:
    // The first `absent` openings after the first find no device.
    explicit Devices(unsigned absent) : absent_(absent) {}

    std::unique_ptr<SoundStream> open(std::string& problem)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_.empty() && absent_ > 0) {
            --absent_;
            problem = "no device";
            return nullptr;
        }
        auto stream = std::make_unique<SoundStream>();
        opened_.push_back(std::make_unique<Opened>());
        Opened& opened = *opened_.back();
        opened.heard.reserve(60 * 1000 * per_ms);
        opened.start = ShowClock::now();
        FakePushDevice::Faults faults;
        faults.on_show_clock = true;
        auto device = std::make_unique<FakePushDevice>(periods, opened.start, opened.heard, faults);
        opened.device = device.get();
        opened.path = &stream->path();
        if (!stream->start(std::move(device), problem))
            return nullptr;
        return stream;
    }

    struct Opened {
        std::vector<std::int16_t> heard;
        ShowTime start;
        FakePushDevice* device = nullptr;
        qx::BlockPath* path = nullptr;
    };
    // Only once the sound's threads have let go of them.
    const Opened& opened(std::size_t i) const { return *opened_.at(i); }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_.size();
    }
    Opened& first() { return *opened_.front(); }

private:
    mutable std::mutex mutex_;
    unsigned absent_;
    std::vector<std::unique_ptr<Opened>> opened_;
};

// How the first device is lost.
struct Loss {
    const char* name;
    const char* reason; // told by its API; null: the device stops taking sound
};

void PrintTo(const Loss& loss, std::ostream* os)
{
    *os << loss.name;
}

// The show: three seconds of the melody's opening and clicks, placed a
// little ahead of the timetable as the show places them; `lose` is called
// half a second in.
struct Played {
    std::vector<ScheduledTone> tones;
    std::chrono::nanoseconds lag_before{0}; // as the sound was lost
    std::chrono::nanoseconds lag_after{0};  // at the show's end
    std::string story;
};

template <typename Lose>
Played play_show(RecoveringSound& sound, Lose lose)
{
    Played played;
    sound.wait_until_ready(ShowClock::now() + 1s);
    qx::ShowSchedule schedule;
    const ShowTime start = ShowClock::now();
    std::vector<ScheduledTone> tones = qx_test::opening_and_clicks(start);
    while (tones.back().ends() - start < 3000 * ms)
        tones.push_back({1000, 1, tones.back().ends()});
    bool lost = false;
    bool begun = false;
    for (std::size_t next = 0; next < tones.size();) {
        const ShowTime now = ShowClock::now();
        while (next < tones.size() && tones[next].begins < now + 300 * ms)
            sound.play(tones[next++]);
        if (!begun) {
            sound.begin_show();
            begun = true;
        }
        if (!lost && now > start + 500 * ms) {
            played.lag_before = sound.lag();
            lose();
            lost = true;
        }
        std::this_thread::sleep_for(5ms);
    }
    qx::sleep_until(tones.back().ends());
    sound.end();
    played.lag_after = sound.lag();
    sound.finish();
    played.story = sound.story();
    played.tones = tones;
    return played;
}

class RecoveringSoundWhenLost : public testing::TestWithParam<Loss> {};

TEST_P(RecoveringSoundWhenLost, OpensItAgainAndItJoinsTheShowInStep)
{
    Devices devices(2);
    std::string problem;
    Played played;
    {
        std::unique_ptr<SoundStream> first = devices.open(problem);
        ASSERT_NE(first, nullptr) << problem;
        RecoveringSound sound(std::move(first), [&devices](std::string& why) { return devices.open(why); });
        played = play_show(sound, [&devices] {
            if (GetParam().reason != nullptr)
                devices.first().path->fail(GetParam().reason);
            else
                devices.first().device->fail();
        });
    }
    ASSERT_EQ(devices.count(), 2u) << "the sound was not opened again";
    EXPECT_EQ(played.lag_after, played.lag_before) << "the text's lag moved";

    // What the second device played: silence until the sound joined, then
    // the show's wave where the timetable had it as each sample was heard.
    const Devices::Opened& second = devices.opened(1);
    const auto joined = static_cast<std::size_t>(
        std::find_if(second.heard.begin(), second.heard.end(), [](std::int16_t s) { return s != 0; })
        - second.heard.begin());
    ASSERT_LT(joined + 100 * per_ms, second.heard.size()) << "the second device played no show";
    const std::vector<std::int16_t> wave = qx_test::seamless(played.tones);
    const auto heard_at = second.start + qx::duration_of_samples(static_cast<std::int64_t>(joined));
    const std::int64_t due = qx::samples_in(heard_at - played.lag_before - played.tones.front().begins);
    // By the fake device's clock, a sample is heard within a millisecond of
    // where its stream says.
    bool in_step = false;
    const auto reach = static_cast<std::int64_t>(per_ms);
    for (std::int64_t at = std::max<std::int64_t>(0, due - reach); at <= due + reach && !in_step; ++at)
        in_step = std::equal(second.heard.begin() + static_cast<std::ptrdiff_t>(joined),
                             second.heard.begin() + static_cast<std::ptrdiff_t>(joined + 100 * per_ms),
                             wave.begin() + at);
    EXPECT_TRUE(in_step) << "the sound that came back is not the show's wave where its timetable was";

    const std::string lost = "the sound was lost ";
    EXPECT_EQ(played.story.compare(0, lost.size(), lost), 0) << played.story;
    EXPECT_NE(played.story.find(" s into the show"), std::string::npos) << played.story;
    if (GetParam().reason != nullptr) {
        EXPECT_NE(played.story.find(std::string("(") + GetParam().reason + ")"), std::string::npos) << played.story;
    }
    EXPECT_NE(played.story.find(" and came back "), std::string::npos) << played.story;
}

INSTANTIATE_TEST_SUITE_P(
    By, RecoveringSoundWhenLost,
    testing::Values(Loss{"ADeviceThatStopsTakingSound", nullptr},
                    Loss{"ADefaultDeviceThatChanged", "the default audio device changed"}),
    [](const testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

TEST(RecoveringSoundNeverBack, TheShowGoesOnSilentAndTheStorySaysSo)
{
    Devices devices(1000);
    std::string problem;
    Played played;
    {
        std::unique_ptr<SoundStream> first = devices.open(problem);
        ASSERT_NE(first, nullptr) << problem;
        RecoveringSound sound(std::move(first), [&devices](std::string& why) { return devices.open(why); });
        played = play_show(sound, [&devices] { devices.first().device->fail(); });
    }
    EXPECT_EQ(devices.count(), 1u);
    EXPECT_EQ(played.lag_after, played.lag_before);
    const std::string not_back = " and did not come back";
    ASSERT_GE(played.story.size(), not_back.size()) << played.story;
    EXPECT_EQ(played.story.compare(played.story.size() - not_back.size(), not_back.size(), not_back), 0)
        << played.story;
}

}  // namespace
