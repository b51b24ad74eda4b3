/*
 * Chooses between two fixed setups by a case-sensitive search in the server's name; a name without
 * the match, even an empty one, gets the second.
 */
#include "sound/outputs/pulse_stream_setup.h"

namespace qx {

using std::chrono::milliseconds;

StreamSetup setup_for(const std::string& server_name)
{
    StreamSetup setup;
    setup.queue = milliseconds(200);
    if (server_name.find("PipeWire") != std::string::npos) {
        // By the halving described in the header, a cycle of 200/2 - 90 = 10 ms, with 190 ms kept
        // for it.
        setup.request = milliseconds(90);
        setup.flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        setup.smoothed_timing = false;
        setup.block_timing = BlockTiming::estimated_underflows_unreported;
    } else {
        // Leaves 200 - 50 = 150 ms queued when more is asked for.
        setup.request = milliseconds(50);
        setup.flags = static_cast<pa_stream_flags_t>(PA_STREAM_EARLY_REQUESTS | PA_STREAM_INTERPOLATE_TIMING
                                                     | PA_STREAM_AUTO_TIMING_UPDATE);
        setup.smoothed_timing = true;
        setup.block_timing = BlockTiming::estimated_underflows_reported;
    }
    return setup;
}

}  // namespace qx
