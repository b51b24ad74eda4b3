// The signals that end, stop or continue the program by their default action,
// relayed: each still acts as it would have, with a hook run just before it
// ends or stops the program and another once the program goes on. What the
// program must put back on its way out (a terminal's modes) is put back on
// every one but SIGKILL and SIGSTOP, which cannot be caught.
#pragma once

namespace qx {

// Both are called from a signal handler with every signal blocked, so they
// must be async-signal-safe.
struct SignalRelayHooks {
    // Just before a signal ends or stops the program.
    void (*before_default_action)();
    // Once the program goes on after a stop the relay saw, and on every
    // SIGCONT, which may follow a stop it did not see (SIGSTOP).
    void (*after_continue)();
};

// Handles every signal whose default action ends, stops or continues the
// program; a signal the program ignores, or has a handler for, is left so.
// To be called with every signal blocked (see signals_blocked.h): the hooks
// share the caller's state.
void start_signal_relay(SignalRelayHooks hooks);

// Lets every signal the relay handled act as it did before. With every
// signal blocked too.
void stop_signal_relay();

// From the start: a write to a pipe or socket whose reader has gone fails
// without ending the program (qx | head plays on), while SIGPIPE sent by
// another process (kill -PIPE) ends it as it ends any program, through the
// relay's hook first while the relay runs.
void end_only_on_pipe_signals_from_others();

}  // namespace qx
