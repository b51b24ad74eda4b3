// The one-key pause on a Unix system.
#pragma once

namespace qx {

// Waits for one key press on `input`.
//
// On a terminal: writes the prompt to `prompt`, reads one key without echo
// and without waiting for Enter (a key that sends several bytes, such as an
// arrow key, counts once and leaves nothing behind), puts the terminal back
// and ends the prompt's line. Ctrl-C, Ctrl-\, SIGTERM and SIGHUP put the
// terminal back first and then end the program as they normally do; after
// Ctrl-Z and fg the wait goes on.
//
// Otherwise: reads one byte, and goes on at end of file or on an error.
void wait_for_key(int input, int prompt);

}  // namespace qx
