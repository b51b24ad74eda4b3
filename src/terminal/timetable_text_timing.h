// When the show's text is to be seen on a terminal, by the timetable and
// the sound's lag: each character with the sound that follows it, which is
// heard the lag after its moment comes on the timetable.
#pragma once

#include "terminal/pacing_clock.h"
#include "show/show_schedule.h"
#include "terminal/text_timing.h"

namespace qx {

class TimetableTextTiming final : public TextTiming {
public:
    // Both outlive this.
    TimetableTextTiming(const ShowSchedule& schedule, const PacingClock& clock) : schedule_(schedule), clock_(clock)
    {
    }

    ShowTime moment_of_text() const override { return schedule_.next_begins(clock_.now()); }
    ShowTime moment_heard() const override { return clock_.now() - clock_.lag(); }

private:
    const ShowSchedule& schedule_;
    const PacingClock& clock_;
};

}  // namespace qx
