// What the Windows program shows on a terminal under Wine: Wine's console
// passes what the program writes on to the terminal with control sequences
// of its own around each write, and each line feed as CR CR LF.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "pty_child.h"
#include "sound_timing.h"
#include "terminal/terminal_glyphs.h"

namespace qx_test {

// The start of the command interpreter's pause as Wine's console shows it.
inline constexpr char wine_console_prompt[] = "Press any key";
// Wine's first start in a prefix boots its services; the prompt comes once
// they are up, within this.
inline constexpr std::chrono::seconds wine_prompt_timeout{60};

// What reached the terminal without Wine's console's own control sequences
// (ESC [ ... , around each write), and where each byte of it arrived.
struct ShownText {
    std::string text;
    std::vector<std::size_t> offsets; // of each byte in the terminal's output
};

ShownText without_console_sequences(const std::string& output);

// The show among those of the seconds from `started` to `prompted` (the
// show draws its seed before its title) whose clicks `shown` holds, told by
// a few stretches of them that the console shows as they were written; or
// -1.
long long seed_shown(const std::string& shown, std::time_t started, std::time_t prompted,
                     const qx::TerminalGlyphs& glyphs);

// When each of the melody's letters reached the terminal, in order; empty if
// the terminal did not get them.
std::vector<SteadyTime> letter_arrivals_under_wine(const PtyChild& terminal);

}  // namespace qx_test
