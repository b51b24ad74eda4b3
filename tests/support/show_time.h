// Moments of the show as the unit tests write them.
#pragma once

#include <chrono>

#include "show/show_clock.h"

namespace qx_test {

// A moment of the show, `since_epoch` from the clock's epoch.
constexpr qx::ShowTime at(std::chrono::nanoseconds since_epoch)
{
    return qx::ShowTime(since_epoch);
}

}  // namespace qx_test
