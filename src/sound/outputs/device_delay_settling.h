// Whether a device's word on when the sound written to it is heard can be
// gone by yet: once, while it plays, a period is said to be heard where the
// period before it was said to end.
//
// A sound card's first word after it starts is already right, but ALSA's
// plug-in for PulseAudio times its stream from the server's answers, and
// its first word after the start comes before the first answer: 5 ms off
// on an idle machine, 25 to 40 ms on a busy one, and right from the next
// period on. A show placed by that word would sound as far off its text
// throughout, or, where the next period puts it right by more than
// ToneTrack::drift_limit, skip or hold back within its first tone.
#pragma once

#include <chrono>

#include "show_clock.h"

namespace qx {

class DeviceDelaySettling {
public:
    // How far a period may be heard from where the one before it ended and
    // still be said to follow on: a device's words wander by a little.
    static constexpr std::chrono::nanoseconds tolerance = std::chrono::milliseconds(2);

    // The playing device said that a period of `length`, written now, is
    // heard at `heard_at`.
    void heard(ShowTime heard_at, std::chrono::nanoseconds length);
    // The device does not play (it has not started yet, or ran dry and
    // starts over): what it said before no longer counts.
    void stopped();
    // Whether two periods in a row followed on, as said, since it started.
    // Stays so until it stops.
    bool settled() const { return settled_; }

private:
    bool heard_before_ = false;
    ShowTime follows_at_{}; // where the period said before ends
    bool settled_ = false;
};

}  // namespace qx
