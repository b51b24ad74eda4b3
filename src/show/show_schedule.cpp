#include "show/show_schedule.h"

namespace qx {

ShowTime ShowSchedule::next_begins(ShowTime now) const
{
    if (!started_)
        return now;
    if (now - next_ > catch_up_limit)
        return now + written_ahead_;
    return next_;
}

ScheduledTone ShowSchedule::add(unsigned hertz, unsigned milliseconds, ShowTime now)
{
    ScheduledTone tone{hertz, milliseconds, next_begins(now)};
    started_ = true;
    next_ = tone.ends();
    return tone;
}

ScheduledTone ShowSchedule::add_ahead(unsigned hertz, unsigned milliseconds, ShowTime earliest)
{
    // Seen from a catch-up limit after `earliest`, the show has fallen
    // behind further than it can catch up just when `earliest` has passed
    // the end of the last tone.
    return add(hertz, milliseconds, earliest + catch_up_limit);
}

}  // namespace qx
