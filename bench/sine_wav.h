// A sine of 1 kHz at the show's level, as a WAV file (48 kHz mono, 16 bits),
// for the servers' own players to play beside qx.
#pragma once

#include <chrono>
#include <string>

namespace qx_bench {

void write_sine_wav(const std::string& path, std::chrono::milliseconds length);

}  // namespace qx_bench
