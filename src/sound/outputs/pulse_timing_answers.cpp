/*
 * Keeps moments in a ring and sorts only a copy, so the ring stays in order of age.
 */
#include "sound/outputs/pulse_timing_answers.h"

#include <algorithm>

namespace qx {

void PulseTimingAnswers::add(ShowTime stream_start)
{
    answers_[next_] = stream_start;
    next_ = (next_ + 1) % kept;
    count_ = std::min(count_ + 1, kept);
}

ShowTime PulseTimingAnswers::stream_start() const
{
    std::array<ShowTime, kept> sorted = answers_;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count_));
    // 27 answers give index 25, the second latest moment; two give index 1, the latest.
    return sorted[count_ >= 3 ? count_ - 2 : count_ - 1];
}

}  // namespace qx
