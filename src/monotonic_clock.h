// Moments on the monotonic clock, which no change of the system time moves.
#pragma once

#include <ctime>

namespace qx {

inline timespec monotonic_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

inline timespec plus_milliseconds(timespec moment, unsigned milliseconds)
{
    moment.tv_sec += milliseconds / 1000;
    moment.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (moment.tv_nsec >= 1000000000L) {
        moment.tv_nsec -= 1000000000L;
        ++moment.tv_sec;
    }
    return moment;
}

inline bool is_before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Microseconds from now until `moment`; 0 if it has passed.
inline long long microseconds_until(const timespec& moment)
{
    timespec now = monotonic_now();
    long long difference = (static_cast<long long>(moment.tv_sec) - now.tv_sec) * 1000000LL
                           + (moment.tv_nsec - now.tv_nsec) / 1000;
    return difference > 0 ? difference : 0;
}

// Sleeps until `moment`, however often a signal interrupts.
void sleep_until(const timespec& moment);

}  // namespace qx
