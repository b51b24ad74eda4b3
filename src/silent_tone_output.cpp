/*
 * Keeps time without sound by sleeping until each tone's end.
 */
#include "silent_tone_output.h"

#include "monotonic_clock.h"

namespace qx {

SilentToneOutput::SilentToneOutput() : started_(false), deadline_{} {}

SilentToneOutput::SilentToneOutput(const timespec& start) : started_(true), deadline_(start) {}

bool SilentToneOutput::play(unsigned /*hertz*/, unsigned milliseconds)
{
    if (!started_) {
        deadline_ = monotonic_now();
        started_ = true;
    }
    // From a start at 0 ms, tones of 30 and 50 ms end at 30 and 80, even if the first wake-up is
    // late.
    deadline_ = plus_milliseconds(deadline_, milliseconds);
    sleep_until(deadline_);
    return true;
}

timespec SilentToneOutput::heard_until() const
{
    return started_ ? deadline_ : monotonic_now();
}

}  // namespace qx
