// What the text's pacing reads and waits on: the show's clock, and how far
// behind it the sound is heard. The tests drive one by hand.
#pragma once

#include <chrono>

#include "show/show_clock.h"

namespace qx {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual ShowTime now() const = 0;
    virtual void sleep_until(ShowTime moment) = 0;
    // How long after its place on the timetable a moment is heard: zero
    // until the sound has started, as there is none to wait for.
    virtual std::chrono::nanoseconds lag() const = 0;
};

}  // namespace qx
