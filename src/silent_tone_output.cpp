#include "silent_tone_output.h"

#include <cerrno>

namespace qx {

SilentToneOutput::SilentToneOutput() : started_(false), deadline_{} {}

SilentToneOutput::SilentToneOutput(const timespec& start) : started_(true), deadline_(start) {}

bool SilentToneOutput::play(unsigned /*hertz*/, unsigned milliseconds)
{
    if (!started_) {
        clock_gettime(CLOCK_MONOTONIC, &deadline_);
        started_ = true;
    }
    deadline_.tv_sec += milliseconds / 1000;
    deadline_.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline_.tv_nsec >= 1000000000L) {
        deadline_.tv_nsec -= 1000000000L;
        ++deadline_.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline_, nullptr) == EINTR) {
    }
    return true;
}

}  // namespace qx
