// The output when there is no sound to be had: the show keeps its time all
// the same, since the timetable paces it, not the output.
#pragma once

#include "sound/tone_output.h"

namespace qx {

class SilentToneOutput final : public ToneOutput {
public:
    void wait_until_ready(ShowTime /*give_up*/) override {}
    void play(const ScheduledTone& /*tone*/) override {}
    void end() override {}
    void finish() override {}
    std::chrono::nanoseconds lag() const override { return std::chrono::nanoseconds::zero(); }
};

}  // namespace qx
