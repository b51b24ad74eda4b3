// Settings (NAME=value) for qx's environment under which it finds no sound
// server, whatever the machine runs: PipeWire's and PulseAudio's clients
// look for theirs in a directory of the test's, where there is none.
#pragma once

#include <string>
#include <vector>

namespace qx_test {

// PipeWire's clients find no server in `dir`.
std::string no_pipewire_server(const std::string& dir);

// Neither PipeWire's nor PulseAudio's clients find a server in `dir`; ALSA's
// default device is left as the environment makes it. `more` comes first.
std::vector<std::string> no_sound_server(const std::string& dir, std::vector<std::string> more = {});

// No sound output at all: no server in `dir`, and ALSA knows no device,
// whatever cards the machine has. `more` comes first.
std::vector<std::string> without_sound_server(const std::string& dir, std::vector<std::string> more = {});
// What qx says on stderr under those settings: the server it was told of
// is not there, and ALSA knows no device.
std::string without_sound_server_line(const std::string& dir);

}  // namespace qx_test
