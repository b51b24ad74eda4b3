// When the show is seen and heard, on the show's clock: the clock itself,
// how far behind it the show's sound is heard, and the moment of the show
// that text written now belongs to. The show keeps it (TimedShow); the
// terminal's text is stamped by it (TerminalOutputBuffer) and shown as it
// is heard (TextPacing); the tests drive one by hand.
#pragma once

#include <chrono>

#include "show/show_clock.h"

namespace qx {

class ShowTiming {
public:
    virtual ~ShowTiming() = default;

    virtual ShowTime now() const = 0;
    virtual void sleep_until(ShowTime moment) = 0;
    // How long after its place on the timetable a moment is heard: zero
    // until the sound has started, as there is none to wait for.
    virtual std::chrono::nanoseconds lag() const = 0;
    // The moment of the show that text written now belongs to: that of the
    // sound which follows it.
    virtual ShowTime moment_of_text() const = 0;

    // The latest moment of the show whose sound has been heard by now.
    ShowTime moment_heard() const { return now() - lag(); }
};

}  // namespace qx
