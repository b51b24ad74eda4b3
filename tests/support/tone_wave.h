// The show's tones as the unit tests of the sound place them: the melody's
// opening and a run of clicks, back to back, and the one seamless wave they
// must sound as; the units of time and of samples the tests count in, and
// where their show begins.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "show/show_clock.h"
#include "show/scheduled_tone.h"
#include "sound/tone_synth.h"

namespace qx_test {

// A millisecond of the show's clock.
constexpr std::chrono::nanoseconds ms = std::chrono::milliseconds(1);
// The wave's samples in a millisecond.
constexpr std::size_t per_ms = qx::ToneSynth::sample_rate / 1000;
// Where the tests' show begins on its clock.
constexpr qx::ShowTime show_start{7000 * ms};

// The melody's opening and a run of clicks, back to back from `start`.
inline std::vector<qx::ScheduledTone> opening_and_clicks(qx::ShowTime start)
{
    std::vector<qx::ScheduledTone> tones;
    qx::ShowTime at = start;
    for (unsigned milliseconds : {10u, 109u, 37u}) {
        tones.push_back({440 + milliseconds, milliseconds, at});
        at = tones.back().ends();
    }
    for (int i = 0; i < 200; ++i) {
        tones.push_back({1000, 1, at});
        at = tones.back().ends();
    }
    return tones;
}

// The same tones played without a break, as one wave.
inline std::vector<std::int16_t> seamless(const std::vector<qx::ScheduledTone>& tones)
{
    qx::ToneSynth synth;
    std::vector<std::int16_t> wave;
    for (const qx::ScheduledTone& tone : tones) {
        std::size_t at = wave.size();
        wave.resize(at + qx::ToneSynth::samples_for(tone.milliseconds));
        synth.render(tone.hertz, wave.data() + at, wave.size() - at);
    }
    return wave;
}

// Whether the `count` samples of `samples` from `from` are all silent.
inline bool all_silent(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < from + count; ++i)
        if (samples.at(i) != 0)
            return false;
    return true;
}

}  // namespace qx_test
