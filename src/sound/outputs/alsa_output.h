// The show's sound through ALSA, the kernel's sound devices, where no sound
// server runs: a console without a desktop, a minimal install, a machine
// whose user removed the server.
#pragma once

#include <memory>
#include <string>

#include "sound/stream/block_path.h"
#include "sound/stream/sound_device.h"

namespace qx {

// ALSA's `default` device, written a period at a time by the stream's
// thread, which asks the device each period when the sound it writes will
// be heard. It plays from the moment it opens, silence until the show
// begins. A device that runs dry (a busy machine, a qx that was stopped) or
// was suspended is set going again.
//
// Null if it does not open within its time, with `problem` naming the
// device and ALSA's error.
std::unique_ptr<SoundDevice> open_alsa_output(BlockPath& path, std::string& problem);

}  // namespace qx
