// Paces the show's text on a terminal to its sound. The show runs ahead of
// what is heard by the sound's lag: each tone is placed on the timetable as
// the show comes to it and heard that much later. Each character is seen
// when the sound that follows it is heard, so that each letter appears as
// its tone begins, whatever the lag.
#pragma once

#include <optional>

#include "show/show_clock.h"
#include "terminal/show_timing.h"
#include "terminal/terminal_output_buffer.h"

namespace qx {

class TextPacing final {
public:
    // Waits for text shorter than this are not worth a wake-up: text due
    // this soon after other text goes out with it, which nobody can see.
    static constexpr std::chrono::nanoseconds shortest_wait = std::chrono::milliseconds(4);

    // `terminal`'s text is stamped by `timing`; both outlive this.
    TextPacing(ShowTiming& timing, TerminalOutputBuffer& terminal) : timing_(timing), terminal_(terminal) {}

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

    ShowTiming& timing_;
    TerminalOutputBuffer& terminal_;
};

}  // namespace qx
