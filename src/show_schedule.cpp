/*
 * Lays tones end to end, restarting from the present after too long a delay.
 */
#include "show_schedule.h"

namespace qx {

std::int64_t ShowSchedule::next_begins(std::int64_t now) const
{
    // A lag of exactly catch_up_limit still catches up.
    if (!started_ || now - next_ > catch_up_limit)
        return now;
    return next_;
}

ScheduledTone ShowSchedule::add(unsigned hertz, unsigned milliseconds, std::int64_t now)
{
    ScheduledTone tone{hertz, milliseconds, next_begins(now)};
    started_ = true;
    next_ = tone.ends();
    return tone;
}

}  // namespace qx
