// Paces the show's text on a terminal to its sound. The show runs ahead of
// what is heard by the sound's lag: each tone is placed on the timetable as
// the show comes to it and heard that much later. Each character is seen
// when the sound that follows it is heard, so that each letter appears as
// its tone begins, whatever the lag.
#pragma once

#include <chrono>
#include <optional>

#include "terminal/pacing_clock.h"
#include "show/show_clock.h"
#include "terminal/terminal_output_buffer.h"

namespace qx {

class TextPacing final {
public:
    // Waits for text shorter than this are not worth a wake-up: text due
    // this soon after other text goes out with it, which nobody can see.
    static constexpr std::chrono::nanoseconds shortest_wait = std::chrono::milliseconds(4);

    // `clock` outlives this.
    explicit TextPacing(PacingClock& clock) : clock_(clock) {}

    // The terminal whose text waits for its sound, stamped with its moments
    // by a TimetableTextTiming on the same clock. Without one, the text is
    // not paced and the waits below only sleep.
    void pace(TerminalOutputBuffer& terminal) { terminal_ = &terminal; }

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

    PacingClock& clock_;
    TerminalOutputBuffer* terminal_ = nullptr;
};

}  // namespace qx
