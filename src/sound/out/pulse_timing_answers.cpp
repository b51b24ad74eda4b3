/*
 * Keeps the latest few stream starts and settles on one of them.
 */
#include "pulse_timing_answers.h"

#include <algorithm>
#include <vector>

namespace qx {

void PulseTimingAnswers::add(ShowTime stream_start)
{
    answers_.push_back(stream_start);
    if (answers_.size() > kept)
        answers_.pop_front();
}

ShowTime PulseTimingAnswers::stream_start() const
{
    std::vector<ShowTime> sorted(answers_.begin(), answers_.end());
    std::sort(sorted.begin(), sorted.end());
    // Needs at least one answer; from three on it takes the second latest, so one late outlier is
    // passed over.
    return sorted[sorted.size() >= 3 ? sorted.size() - 2 : sorted.size() - 1];
}

}  // namespace qx
