// The show's sound through PipeWire's own API, where PipeWire is the
// session's sound server.
#pragma once

#include <memory>
#include <string>

#include "sound/stream/block_path.h"
#include "sound/stream/sound_device.h"

namespace qx {

// One playback stream on the session's PipeWire, if it plays sound (it has
// an audio sink), asked for each graph cycle's sound by PipeWire's
// real-time thread, which says when it will be heard. A graph that misses
// cycles, or a qx that was stopped, gets the sound again, in step, at the
// next cycle.
//
// Null if it cannot be had within SoundDevice::connect_time, with `problem`
// saying why, or left empty if no PipeWire runs.
std::unique_ptr<SoundDevice> open_pipewire_output(BlockPath& path, std::string& problem);

}  // namespace qx
