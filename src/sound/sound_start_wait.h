// How long the show waits, after the key, for its sound to start: a sound
// server still settling, or a browser opening its audio output. Waiting lets
// the first tone be heard with its text; after this long the show goes on
// without sound, in time.
#pragma once

#include <chrono>

namespace qx {

inline constexpr std::chrono::milliseconds sound_start_wait{2500};

}  // namespace qx
