// The samples behind every tone: exact lengths, the right pitch, one wave
// that never jumps between tones, and a level well below clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/tone_synth.h"

namespace {

using qx::ToneSynth;
using qx::two_pi;

std::vector<std::int16_t> render(ToneSynth& synth, unsigned hertz, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    synth.render(hertz, samples.data(), count);
    return samples;
}

// Sign changes from one sample to the next; a sample of exactly 0 counts
// with the positive side.
int sign_changes(const std::vector<std::int16_t>& samples)
{
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes;
}

TEST(ToneSynth, ToneLengthsAreExactSampleCounts)
{
    struct Case {
        unsigned milliseconds;
        std::size_t samples;
    };
    for (Case c : {Case{1, 48}, Case{10, 480}, Case{109, 5232}, Case{20000, 960000}})
        EXPECT_EQ(ToneSynth::samples_for(c.milliseconds), c.samples) << c.milliseconds << " ms";
}

TEST(ToneSynth, OneSecondHasTheToneOfItsPitch)
{
    for (unsigned hertz : {10u, 441u, 1000u, 2999u, 3009u}) {
        ToneSynth synth;
        std::vector<std::int16_t> second = render(synth, hertz, ToneSynth::sample_rate);
        // Two sign changes per cycle; the wave starts at 0 and a whole second
        // ends where it started, so the last change is one sample short.
        EXPECT_NEAR(sign_changes(second), 2 * static_cast<int>(hertz), 1) << hertz << " Hz";
    }
}

TEST(ToneSynth, LevelIsAboutMinusTenDecibelsAndNeverClips)
{
    ToneSynth synth;
    std::vector<std::int16_t> all;
    for (unsigned hertz : {10u, 997u, 1000u, 3009u}) {
        std::vector<std::int16_t> second = render(synth, hertz, ToneSynth::sample_rate);
        all.insert(all.end(), second.begin(), second.end());
    }
    int peak = 0;
    double energy = 0;
    for (std::int16_t s : all) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        energy += static_cast<double>(s) * s;
    }
    double peak_dbfs = 20 * std::log10(peak / 32768.0);
    double rms_dbfs = 20 * std::log10(std::sqrt(energy / all.size()) / 32768.0);
    EXPECT_NEAR(peak_dbfs, -10.0, 0.5);
    // A sine's mean power is half its peak power: 3 dB below.
    EXPECT_NEAR(rms_dbfs, -13.0, 0.5);
    EXPECT_LT(peak, 32767);
}

TEST(ToneSynth, TheWaveStartsSilentAndNeverJumpsBetweenTones)
{
    struct Change {
        unsigned from_hertz, from_samples, to_hertz;
    };
    const Change changes[] = {
        {10, 480, 3009},   {3009, 5232, 10},  {1000, 48, 1000},
        {1234, 4800, 1000}, {2999, 37, 11},   {440, 1000, 880},
    };
    for (const Change& c : changes) {
        ToneSynth synth;
        std::vector<std::int16_t> wave = render(synth, c.from_hertz, c.from_samples);
        std::vector<std::int16_t> next = render(synth, c.to_hertz, 480);
        EXPECT_EQ(wave.front(), 0);
        wave.insert(wave.end(), next.begin(), next.end());
        // A sine moves at most amplitude * 2 pi f / rate from one sample to
        // the next; a restarted or shifted wave would jump further.
        double limit = ToneSynth::amplitude * two_pi * std::max(c.from_hertz, c.to_hertz) / ToneSynth::sample_rate + 1;
        for (std::size_t i = c.from_samples - 2; i < c.from_samples + 2; ++i)
            EXPECT_LE(std::abs(wave[i + 1] - wave[i]), limit)
                << c.from_hertz << " Hz to " << c.to_hertz << " Hz, sample " << i;
        // And the new tone goes on from the old one's phase: its first sample
        // is the next step of the old wave's angle at the new pitch.
        double angle = two_pi * std::fmod(static_cast<double>(c.from_hertz) * c.from_samples, ToneSynth::sample_rate)
                       / ToneSynth::sample_rate;
        EXPECT_NEAR(next.front(), ToneSynth::amplitude * std::sin(angle), 1.0)
            << c.from_hertz << " Hz to " << c.to_hertz << " Hz";
    }
}

TEST(ToneSynth, ATonePlayedInPiecesIsTheSameAsInOne)
{
    ToneSynth whole, pieces;
    std::vector<std::int16_t> expected = render(whole, 2711, 5232);
    std::vector<std::int16_t> joined;
    for (std::size_t piece : {1, 47, 480, 1000, 3704}) {
        std::vector<std::int16_t> part = render(pieces, 2711, piece);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, expected);
}

}  // namespace
