// The clock that paces the show, which no change of the system time moves:
// natively the clock the sound system stamps its moments on, so that the
// show's moments compare with those it reports: on Unix the monotonic clock
// (CLOCK_MONOTONIC, show_clock-posix.cpp), on Windows the performance
// counter (show_clock-win32.cpp); in a browser, the page's audio clock
// (platform-web.cpp). Moments on it are
// ShowTime, lengths of time std::chrono durations.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace qx {

struct ShowClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ShowClock>;
    static constexpr bool is_steady = true;

    static time_point now();
};

// A moment of the show, counted from the clock's own epoch (for the
// monotonic clock and the performance counter, the machine's start).
using ShowTime = ShowClock::time_point;

// Sleeps until `moment`, however often a signal interrupts.
void sleep_until(ShowTime moment);

}  // namespace qx
