// An interactive shell with job control on a pseudo-terminal of its own, as
// a user has one: bash with its line editor, or dash.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "pty_child.h"

namespace qx_test {

class InteractiveShell {
public:
    // The prompt, a string qx's show never writes.
    static const char prompt[];

    // `shell`: "bash" or "dash". `environment` (NAME=value) is added to the
    // test's own.
    InteractiveShell(const std::string& shell, const std::vector<std::string>& environment);

    PtyChild& terminal() { return pty_; }

    // Types `command_line` and Enter once the shell has shown its prompt
    // after the command run before; returns where the output stood before
    // typing, or std::string::npos if no prompt came.
    std::size_t run(const std::string& command_line);

    // Waits for a prompt at or after output byte `from`.
    bool wait_for_prompt(std::size_t from, std::chrono::milliseconds timeout);

    // Runs `command_line` as run() does and returns what it wrote, line ends
    // as "\n", once the shell has shown its prompt again. Empty if it did not.
    std::string output_of(const std::string& command_line);

private:
    PtyChild pty_;
    std::size_t last_command_at_ = 0;
};

}  // namespace qx_test
