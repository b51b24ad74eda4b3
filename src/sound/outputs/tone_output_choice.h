// Which tone output the show plays through on a Unix system.
#pragma once

#include <memory>
#include <string>

#include "sound/tone_output.h"

namespace qx {

// The first output that plays, tried as the desktop's own players try
// theirs, each sound stack by its native API: PipeWire, then PulseAudio (or
// PipeWire's PulseAudio service), then ALSA's default device where no
// server runs. Null if none does, with `problem` saying why for each server
// that is there and for the device.
std::unique_ptr<ToneOutput> open_sound_output(std::string& problem);

}  // namespace qx
