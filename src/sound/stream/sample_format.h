// The show's samples (mono, 16 bits) in the format a device takes: 16-bit,
// 32-bit or floating-point samples, the same on each of its channels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

enum class SampleFormat {
    int16,
    int32,   // the show's sample in the upper half
    float32, // from -1 to 1
};

// Writes `count` frames of `channels` samples each, in `format`, to `to`,
// from the show's `count` samples at `from`.
void convert_samples(const std::int16_t* from, std::size_t count, SampleFormat format, std::size_t channels, void* to);

}  // namespace qx
