// The check of the sound tests on a stream that broke off: what was played
// is the seamless wave up to the break, then silence, then the wave on as
// if nothing had been missed but what was skipped.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/tone_wave.h"

namespace qx_test {

// Whether `played` is `wave` up to `before` samples, then `silence` of
// silence, then `wave` on from `skipped` after where it broke off; after
// that, nothing, or with `silence_after` only silence.
inline testing::AssertionResult is_wave_with_break(const std::vector<std::int16_t>& played,
                                                   const std::vector<std::int16_t>& wave, std::size_t before,
                                                   std::chrono::nanoseconds silence_length,
                                                   std::chrono::nanoseconds skipped_length, bool silence_after = false)
{
    const std::size_t silence = static_cast<std::size_t>(silence_length / ms) * per_ms;
    const std::size_t skipped = static_cast<std::size_t>(skipped_length / ms) * per_ms;
    const std::size_t heard = wave.size() + silence - skipped;
    if (played.size() < heard || (!silence_after && played.size() != heard))
        return testing::AssertionFailure() << played.size() << " samples played, " << heard << " expected";
    if (!std::equal(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(before), played.begin()))
        return testing::AssertionFailure() << "the wave before the break differs";
    if (!all_silent(played, before, silence))
        return testing::AssertionFailure() << "the break is not silent";
    if (!std::equal(wave.begin() + static_cast<std::ptrdiff_t>(before + skipped), wave.end(),
                    played.begin() + static_cast<std::ptrdiff_t>(before + silence)))
        return testing::AssertionFailure() << "the wave after the break differs";
    if (!all_silent(played, heard, played.size() - heard))
        return testing::AssertionFailure() << "sound after the end";
    return testing::AssertionSuccess();
}

}  // namespace qx_test
