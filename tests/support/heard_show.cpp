/*
 * Judges a recording by the wave its tones should give. The start found first is the origin of the
 * later checks: tones in place, peak level, then quiet after the end.
 */
#include "heard_show.h"

#include <cmath>
#include <gtest/gtest.h>

#include "sound_check.h"

namespace qx_test {

std::string nothing_audible_in(const std::vector<std::int16_t>& recording)
{
    return "nothing audible in " + std::to_string(recording.size()) + " recorded samples";
}

void expect_peak_near(int loudest, double dbfs)
{
    // Full scale is 32768, so a peak of 10362 is -10 dBFS.
    EXPECT_NEAR(20 * std::log10(loudest / 32768.0), dbfs, 1.0) << "peak " << loudest;
}

void expect_show_heard(const std::vector<std::int16_t>& recording, const std::vector<Tone>& tones,
                       const ShowSound& sound)
{
    const std::vector<float> wave = expected_wave(tones);
    const long long start = find_show_start(recording, wave);
    // Leaves the function, so -1 never reaches the casts below.
    ASSERT_NE(start, -1) << nothing_audible_in(recording);
    EXPECT_EQ(first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave), "");
    expect_peak_near(peak(recording, static_cast<std::size_t>(start), wave.size()), sound.peak_dbfs);
    const std::size_t end = static_cast<std::size_t>(start) + wave.size();
    EXPECT_LT(peak(recording, end + sound.ringing_samples, 100 * recording_rate / 1000), audible_level);
}

}  // namespace qx_test
