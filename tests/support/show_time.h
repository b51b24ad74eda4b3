// Moments of the show as the unit tests write them.
#pragma once

#include <chrono>
#include <cstdint>

#include "show_clock.h"

namespace qx_test {

// A moment of the show, `nanoseconds` from the clock's epoch.
constexpr qx::ShowTime at(std::int64_t nanoseconds)
{
    return qx::ShowTime(std::chrono::nanoseconds(nanoseconds));
}

}  // namespace qx_test
