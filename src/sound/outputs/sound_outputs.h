// The outputs the show's sound may play through, and the choice among them.
#pragma once

#include <memory>
#include <string>

#include "sound/tone_output.h"

namespace qx {

// The first output of the table (sound_outputs.cpp) that plays, tried in its
// order, each sound stack by its native API first: PipeWire, PulseAudio (or
// PipeWire's PulseAudio service), ALSA's default device where no server
// runs; on Windows, the session's audio device. Only the outputs the build
// found their libraries for are there. Null if none plays, with `problem`
// saying why for each that could say. When the stream fails mid-show, the
// table is tried again (recovering_sound.h).
std::unique_ptr<ToneOutput> open_sound_output(std::string& problem);

}  // namespace qx
