// The Windows program's show as it reaches a pipe under Wine.
#pragma once

#include <string>

#include "command_output.h"

namespace qx_test {

// What Wine's command interpreter writes to stdout for "Pause", with nothing
// after it; the line end the show starts with follows it. (Windows' own cmd
// writes "Press any key to continue . . . " and a line end of its own.)
extern const char* const wine_pause_prompt;

// The seed of the show that `run` wrote, every line end through text mode
// and Wine's prompt after the title, for the seconds in which it ran; -1,
// with the failure noted, if it wrote no such show.
long long seed_of_wine_show(const CommandOutput& run);

}  // namespace qx_test
