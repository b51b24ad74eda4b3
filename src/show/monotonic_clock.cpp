/*
 * Reads CLOCK_MONOTONIC and sleeps on it, with each moment held as one count of nanoseconds.
 */
#include "monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace qx {

namespace {

constexpr Nanoseconds nanoseconds_per_second = 1000000000;

}  // namespace

Nanoseconds monotonic_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanoseconds>(now.tv_sec) * nanoseconds_per_second + now.tv_nsec;
}

void sleep_until(Nanoseconds moment)
{
    timespec until;
    until.tv_sec = static_cast<time_t>(moment / nanoseconds_per_second);
    until.tv_nsec = static_cast<long>(moment % nanoseconds_per_second);
    // The deadline is absolute, so going back to sleep after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace qx
