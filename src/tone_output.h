// Where the show's tones go. One implementation per backend, so that the
// platform can fall back from one to another and tests can record requests.
#pragma once

#include <ctime>

#include "monotonic_clock.h"

namespace qx {

class ToneOutput {
public:
    virtual ~ToneOutput() = default;

    // Plays a tone and returns when its time is up, or, for an output that
    // queues sound, when the tone is queued. Returns false if the backend has
    // failed and can play nothing more; the tone was not played.
    virtual bool play(unsigned hertz, unsigned milliseconds) = 0;

    // Waits until everything played so far has been heard.
    virtual void finish() {}

    // When everything played so far will have been heard (CLOCK_MONOTONIC).
    // An output that takes over after a failure starts there, so that the
    // show keeps its time.
    virtual timespec heard_until() const { return monotonic_now(); }
};

}  // namespace qx
