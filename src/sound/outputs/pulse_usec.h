// libpulse counts time in microseconds (pa_usec_t); the program, in
// std::chrono durations.
#pragma once

#include <chrono>
#include <pulse/sample.h>

namespace qx {

// `length` as libpulse takes it, to the microsecond below.
constexpr pa_usec_t to_usec(std::chrono::nanoseconds length)
{
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(length).count());
}

// A length libpulse gave.
constexpr std::chrono::microseconds from_usec(pa_usec_t usec)
{
    return std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(usec));
}

}  // namespace qx
