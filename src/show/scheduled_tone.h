// A tone with its place in the show.
#pragma once

#include <chrono>

#include "show/show_clock.h"

namespace qx {

struct ScheduledTone {
    unsigned hertz;
    // How long it lasts, as the show asks for it.
    unsigned milliseconds;
    // When its text is shown and it begins, on the clock that paces the show.
    ShowTime begins;

    ShowTime ends() const { return begins + std::chrono::milliseconds(milliseconds); }
};

}  // namespace qx
