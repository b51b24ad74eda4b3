// The check that the sound tests hear the show by: a recording of the show's
// wave passes; one with a dropout, however short, or a tone out of place,
// does not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/show_model.h"
#include "support/sound_check.h"
#include "sound/tone_synth.h"

namespace {

using namespace qx_test;

constexpr std::size_t per_ms = recording_rate / 1000;

// A melody's opening and a second of clicks, which begin at 571 ms.
std::vector<Tone> some_tones()
{
    std::vector<Tone> tones = {{523, 120}, {37, 200}, {2911, 60}, {1260, 88}, {602, 103}};
    tones.insert(tones.end(), 1000, Tone{1000, 1});
    return tones;
}

struct Damage {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> silences; // from, count (samples)
    std::size_t shift;                                         // samples lost right after the first silence
    bool passes;
};

void PrintTo(const Damage& damage, std::ostream* os)
{
    *os << damage.name;
}

class SoundCheck : public testing::TestWithParam<Damage> {};

TEST_P(SoundCheck, FindsTheToneOutOfPlace)
{
    const Damage& damage = GetParam();
    const std::vector<Tone> tones = some_tones();
    const std::vector<float> wave = expected_wave(tones);
    std::vector<std::int16_t> recording(500 * per_ms, 0);
    // At the show's own level.
    for (float sample : wave)
        recording.push_back(static_cast<std::int16_t>(std::lround(sample * qx::ToneSynth::amplitude)));
    recording.resize(recording.size() + 100 * per_ms, 0);
    const std::size_t start = 500 * per_ms;
    for (const auto& [from, count] : damage.silences)
        std::fill_n(recording.begin() + static_cast<std::ptrdiff_t>(start + from), count, 0);
    if (damage.shift > 0) {
        const auto& [from, count] = damage.silences.front();
        const auto at = recording.begin() + static_cast<std::ptrdiff_t>(start + from + count);
        recording.erase(at, at + static_cast<std::ptrdiff_t>(damage.shift));
    }
    ASSERT_EQ(find_show_start(recording, wave), static_cast<long long>(start));
    const std::string wrong = first_wrong_tone(recording, start, tones, wave);
    EXPECT_EQ(wrong.empty(), damage.passes) << wrong;
}

INSTANTIATE_TEST_SUITE_P(
    With, SoundCheck,
    testing::Values(Damage{"NoDamage", {}, 0, true},
                    // A server's graph that misses a cycle of the sound.
                    Damage{"ADropoutOfOneGraphCycleInTheClicks", {{700 * per_ms, 1024}}, 0, false},
                    Damage{"ADropoutOfAFewMillisecondsInTheMelody", {{30 * per_ms, 240}}, 0, false},
                    Damage{"ADropoutWithinASteadyTone", {{375 * per_ms, 980}}, 0, false},
                    // A server that went on where the sound would have been by then.
                    Damage{"ADropoutAfterWhichTheSoundSkipsAhead", {{700 * per_ms, 512}}, 1000, false},
                    Damage{"TheSoundBreakingOffBeforeItsEnd", {{1200 * per_ms, 300 * per_ms}}, 0, false}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
