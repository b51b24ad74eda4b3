// A tone output without sound that keeps the show's time exactly.
#pragma once

#include <ctime>

#include "tone_output.h"

namespace qx {

// Each tone ends at an absolute deadline on the monotonic clock: the start
// plus the lengths of all tones so far. Sleeping to deadlines rather than for
// durations keeps wake-up delays from adding up over 20000 short tones.
class SilentToneOutput final : public ToneOutput {
public:
    // The first tone starts at the first request.
    SilentToneOutput();
    // The first tone starts at `start` (CLOCK_MONOTONIC), for taking over
    // from another output whose queued tones end then.
    explicit SilentToneOutput(const timespec& start);

    bool play(unsigned hertz, unsigned milliseconds) override;
    timespec heard_until() const override;

private:
    bool started_;
    timespec deadline_;
};

}  // namespace qx
