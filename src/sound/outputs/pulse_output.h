// The show's sound through a PulseAudio server (or PipeWire's PulseAudio
// service).
#pragma once

#include <memory>
#include <string>

#include "sound/stream/block_path.h"
#include "sound/stream/sound_device.h"

namespace qx {

// One playback stream on the default server, or PULSE_SERVER's, written by
// libpulse's own thread as the server asks for sound, with a queue as the
// server needs (see pulse_stream_setup.h). A server that is slow to start or
// stalls for a while gets the sound again, in step, as soon as it asks for
// it.
//
// Null if it cannot be had within SoundDevice::connect_time, with `problem`
// saying why.
std::unique_ptr<SoundDevice> open_pulse_output(BlockPath& path, std::string& problem);

}  // namespace qx
