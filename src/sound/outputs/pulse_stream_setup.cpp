/*
 * Picks the stream's queue, request size, flags and timing source from the server's name alone.
 */
#include "pulse_stream_setup.h"

namespace qx {

using std::chrono::milliseconds;

StreamSetup setup_for(const std::string& server_name)
{
    // Matches anywhere in the name; an empty one, as when the server gave no answer, falls through
    // to the PulseAudio setup.
    if (server_name.find("PipeWire") != std::string::npos)
        return {milliseconds(200), milliseconds(50),
                static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE), false,
                false};
    return {milliseconds(200), milliseconds(50),
            static_cast<pa_stream_flags_t>(PA_STREAM_EARLY_REQUESTS | PA_STREAM_INTERPOLATE_TIMING
                                           | PA_STREAM_AUTO_TIMING_UPDATE),
            true, true};
}

}  // namespace qx
