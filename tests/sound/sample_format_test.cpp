// The show's mono 16-bit samples as a device takes them: each on every
// channel, at full scale as 16 or 32 bits or as a float from -1 to 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/stream/sample_format.h"

namespace {

using qx::SampleFormat;

// Both ends of the 16-bit range, the smallest step either side of zero, and one ordinary value, so
// that errors of sign, rounding or overflow show.
const std::vector<std::int16_t> show = {0, 1, -1, 32767, -32768, 10362};

TEST(SampleFormat, SixteenBitsEachSampleOnEveryChannel)
{
    // Channels are interleaved: sample i lands at 2i and 2i + 1, so the buffer needs two slots for
    // each sample.
    std::vector<std::int16_t> frames(show.size() * 2);
    qx::convert_samples(show.data(), show.size(), SampleFormat::int16, 2, frames.data());
    for (std::size_t i = 0; i < show.size(); ++i) {
        EXPECT_EQ(frames[2 * i], show[i]);
        EXPECT_EQ(frames[2 * i + 1], show[i]);
    }
}

TEST(SampleFormat, ThirtyTwoBitsTheSampleInTheUpperHalf)
{
    std::vector<std::int32_t> frames(show.size());
    qx::convert_samples(show.data(), show.size(), SampleFormat::int32, 1, frames.data());
    // Each sample times 65536: 10362 becomes 679084032, and 32767 becomes 2147418112, which is
    // 65535 short of INT32_MAX.
    const std::vector<std::int32_t> expected = {0, 65536, -65536, 2147418112, INT32_MIN, 679084032};
    EXPECT_EQ(frames, expected);
}

TEST(SampleFormat, FloatsFromMinusOneToOne)
{
    std::vector<float> frames(show.size() * 6);
    qx::convert_samples(show.data(), show.size(), SampleFormat::float32, 6, frames.data());
    // Dividing by 32768 makes the lowest sample exactly -1, while the highest stays just under 1.
    const std::vector<float> expected = {0.0f, 1.0f / 32768, -1.0f / 32768, 32767.0f / 32768, -1.0f, 10362.0f / 32768};
    for (std::size_t i = 0; i < show.size(); ++i)
        for (std::size_t channel = 0; channel < 6; ++channel)
            EXPECT_FLOAT_EQ(frames[6 * i + channel], expected[i]) << "frame " << i << ", channel " << channel;
}

}  // namespace
