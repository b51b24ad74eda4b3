// The terminal qx reads its key from, held from the pause to the end of the
// show: echo off, so that keys typed
// meanwhile are neither shown nor lost but stay queued for the shell, and
// every other mode (output processing, signal keys, Ctrl-S/Ctrl-Q flow
// control) as the user had it. The user's modes are those the terminal has
// while qx is in the foreground, and they come back on every way out: the
// end of the show, every signal whose default action ends the process, and a
// stop (Ctrl-Z) until the shell continues qx in the foreground again.
// Modes are always set with TCSANOW, so no typed key is ever discarded.
#pragma once

namespace qx {

// Whether `terminal` is qx's controlling terminal: the one its session, and
// so its shell, gave it. Another (a terminal handed to a program started
// with setsid) belongs to someone else's session, whose keys and modes are
// not qx's to take.
bool is_own_terminal(int terminal);

// Takes `terminal` for the pause. If qx is in the background (started with
// &), waits, stopped as a background job is, until the shell brings it to
// the foreground. Then notes the user's modes, turns off echo and line
// editing so that a key can be read as it is typed, and writes
// `prompt_text` to `prompt`, and again whenever qx is continued in the
// foreground after a stop, since the shell has written over its line.
// Returns false, changing nothing, if `terminal` is not a terminal qx can
// take (none, another session's, or one whose foreground qx can never
// reach).
bool hold_terminal_for_pause(int terminal, int prompt, const char* prompt_text);

// After the key: the user's line editing back, echo still off. The prompt
// is not written again.
void hold_terminal_for_show();

// Gives the terminal back with the user's modes and lets every signal act
// as it did before. Does nothing if the terminal is not held.
void release_terminal();

}  // namespace qx
