// Moments on the monotonic clock, which no change of the system time moves,
// in nanoseconds.
#pragma once

#include <cstdint>

namespace qx {

using Nanoseconds = std::int64_t;

constexpr Nanoseconds nanoseconds_per_millisecond = 1000000;

Nanoseconds monotonic_now();

// Sleeps until `moment`, however often a signal interrupts.
void sleep_until(Nanoseconds moment);

}  // namespace qx
