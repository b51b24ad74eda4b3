// How long the tests and the benches wait for a program before they take it
// to have hung: far longer than it takes on a busy machine.
#pragma once

#include <chrono>

namespace qx_test {

// For what comes at once: a prompt, a shell's reply, the start of the show
// after the key, a program's end after a signal.
constexpr std::chrono::seconds reply_timeout{10};

// For a whole show to its end: several times as long as its tones.
constexpr std::chrono::seconds show_timeout{120};

}  // namespace qx_test
