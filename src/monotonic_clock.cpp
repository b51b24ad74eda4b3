/*
 * Sleeps to an absolute deadline, so retries after EINTR add no delay.
 */
#include "monotonic_clock.h"

#include <cerrno>

namespace qx {

void sleep_until(const timespec& moment)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &moment, nullptr) == EINTR) {
    }
}

}  // namespace qx
