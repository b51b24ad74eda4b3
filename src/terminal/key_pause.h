// The one-key pause on a Unix system.
#pragma once

namespace qx {

// Waits for one key press on `input`.
//
// On qx's own terminal: holds the terminal (see terminal_session.h), writes
// the prompt to it, so that it shows wherever stderr goes, reads exactly one
// key without waiting for Enter (see terminal_key.h), ends the prompt's line
// and leaves the terminal held for the show, echo off. Keys typed after that
// one, or before the prompt showed beyond the first, stay queued for the
// shell. A terminal that hangs up ends qx as SIGHUP does.
//
// On another session's terminal: goes on at once, taking nothing.
//
// Otherwise: reads one byte, and goes on at end of file or on an error.
void wait_for_key(int input);

}  // namespace qx
