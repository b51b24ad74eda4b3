#include "sound/stream/sample_format.h"

#include <algorithm>

namespace qx {

namespace {

// A sample of the show at full scale, as a float from -1 to 1, and as the
// upper half of a 32-bit sample.
constexpr float float_full_scale = 32768.0f;
constexpr int int32_shift = 16;

}  // namespace

void convert_samples(const std::int16_t* from, std::size_t count, SampleFormat format, std::size_t channels, void* to)
{
    switch (format) {
    case SampleFormat::int16: {
        auto* out = static_cast<std::int16_t*>(to);
        for (std::size_t i = 0; i < count; ++i)
            out = std::fill_n(out, channels, from[i]);
        break;
    }
    case SampleFormat::int32: {
        auto* out = static_cast<std::int32_t*>(to);
        for (std::size_t i = 0; i < count; ++i)
            out = std::fill_n(out, channels, static_cast<std::int32_t>(static_cast<std::uint32_t>(from[i]) << int32_shift));
        break;
    }
    case SampleFormat::float32: {
        auto* out = static_cast<float*>(to);
        for (std::size_t i = 0; i < count; ++i)
            out = std::fill_n(out, channels, static_cast<float>(from[i]) / float_full_scale);
        break;
    }
    }
}

}  // namespace qx
