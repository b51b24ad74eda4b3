#include "show_schedule.h"

namespace qx {

ScheduledTone ShowSchedule::add(unsigned hertz, unsigned milliseconds, std::int64_t now)
{
    if (!started_ || now - next_ > catch_up_limit)
        next_ = now;
    started_ = true;
    ScheduledTone tone{hertz, milliseconds, next_};
    next_ = tone.ends();
    return tone;
}

}  // namespace qx
