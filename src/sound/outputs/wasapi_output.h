// The show's sound through the session's audio device on Windows (WASAPI).
#pragma once

#include <memory>
#include <string>

#include "sound/stream/block_path.h"
#include "sound/stream/sound_device.h"

namespace qx {

// One shared-mode stream on the session's default render device, written
// by the stream's thread, registered with the multimedia class scheduler
// ("Pro Audio") as players' audio threads are, each time the device's event
// says it has room, at the moment the device's clock says its first sample
// is heard, converted to the device's mix format (its channels; its rate,
// where the stream converts from the show's).
//
// Null if it cannot be had, with `problem` saying why.
std::unique_ptr<SoundDevice> open_wasapi_output(BlockPath& path, std::string& problem);

}  // namespace qx
