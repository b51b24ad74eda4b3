// Paces the show's text on a terminal to its sound. The show runs ahead of
// what is heard by the sound's lag: each tone is placed on the timetable as
// the show comes to it and heard that much later. Each character is seen
// when the sound that follows it is heard, so that each letter appears as
// its tone begins, whatever the lag.
#pragma once

#include <chrono>
#include <optional>

#include "show_clock.h"
#include "show_schedule.h"
#include "terminal_output_buffer.h"
#include "text_timing.h"

namespace qx {

// What the pacing reads and waits on: the show's clock, and how far behind
// it the sound is heard.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual ShowTime now() const = 0;
    virtual void sleep_until(ShowTime moment) = 0;
    // How long after its place on the timetable a moment is heard: zero
    // until the sound has started, as there is none to wait for.
    virtual std::chrono::nanoseconds lag() const = 0;
};

class TextPacing final : public TextTiming {
public:
    // `schedule` places the text written at a moment; `clock` outlives this.
    TextPacing(const ShowSchedule& schedule, PacingClock& clock);

    // The terminal whose text waits for its sound. Without one, the text is
    // not paced and the waits below only sleep.
    void pace(TerminalOutputBuffer& terminal) { terminal_ = &terminal; }

    // Text belongs to the moment of the sound that follows it, and that
    // moment is heard the lag after it comes on the timetable.
    ShowTime moment_of_text() const override;
    ShowTime moment_heard() const override;

    // Waits until `moment` on the show's clock, showing the text meanwhile
    // as its sound is heard. Text due shortly before `moment` is shown at it.
    void wait_until(ShowTime moment);
    // Waits until all the text has been shown, then leaves the cursor at the
    // start of a line.
    void show_the_rest();

private:
    // Shows the text that is due, and says when the next text waiting is.
    std::optional<ShowTime> show_text_due();
    // Sleeps until `due`, but no less than the shortest wait and no later
    // than `latest`.
    void sleep_for_text(ShowTime due, ShowTime latest);

    const ShowSchedule& schedule_;
    PacingClock& clock_;
    TerminalOutputBuffer* terminal_ = nullptr;
};

}  // namespace qx
