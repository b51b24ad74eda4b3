// Whether the delay a device reports (when the sound written to it is
// heard) can be gone by yet: once, while it plays, a period is reported to
// be heard where the period before it was reported to end.
//
// A sound card's first report after it starts is already right, but ALSA's
// plug-in for PulseAudio times its stream from the server's answers, and
// its first report after the start comes before the first answer and can
// be tens of milliseconds off, right from the next period on. A show placed
// by that report would sound as far off its text throughout, or, where the
// next period puts it right by more than ToneTrack::drift_limit, skip or
// hold back within its first tone.
#pragma once

#include <chrono>

#include "show/show_clock.h"

namespace qx {

class DeviceDelaySettling {
public:
    // How far a period may be heard from where the one before it ended and
    // still be said to follow on: a device's reports wander by a little.
    static constexpr std::chrono::nanoseconds tolerance = std::chrono::milliseconds(2);

    // The playing device reported that a period of `length`, written now,
    // is heard at `heard_at`.
    void heard(ShowTime heard_at, std::chrono::nanoseconds length);
    // The device does not play (it has not started yet, or ran dry and
    // starts over): what it reported before no longer counts.
    void stopped();
    // Whether, since the device started, a period was heard where the one
    // before it was reported to end. Stays so until it stops.
    bool settled() const { return settled_; }

private:
    bool heard_before_ = false;
    ShowTime follows_at_{}; // where the period reported before ends
    bool settled_ = false;
};

}  // namespace qx
