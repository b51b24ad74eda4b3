/*
 * Reading and sleeping both use CLOCK_MONOTONIC, so a moment worked out from now() can be slept
 * until as it is.
 */
#include "show/show_clock.h"

#include <cerrno>
#include <ctime>

namespace qx {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

}  // namespace

ShowClock::time_point ShowClock::now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(seconds(now.tv_sec) + nanoseconds(now.tv_nsec));
}

void sleep_until(ShowTime moment)
{
    const nanoseconds since_epoch = moment.time_since_epoch();
    const seconds whole = std::chrono::duration_cast<seconds>(since_epoch);
    timespec until;
    until.tv_sec = static_cast<time_t>(whole.count());
    until.tv_nsec = static_cast<long>((since_epoch - whole).count());
    // The deadline is absolute, so going back to sleep after a signal adds no delay, and a moment
    // already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace qx
