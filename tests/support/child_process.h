// Runs a program with its standard streams set up as a test needs them:
// input from /dev/null or none at all, output to a file, a pipe whose reader
// is gone or a full disk.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "spawn.h"

namespace qx_test {

enum class Input { DevNull, Closed };
enum class Output { File, ClosedPipe, DevFull };

struct ChildRun {
    std::vector<std::string> argv;
    std::vector<std::string> environment; // NAME=value, added to this process's
    Input input = Input::DevNull;
    Output output = Output::File;
    std::string stdout_path; // for Output::File
    std::string stderr_path; // empty: /dev/null
};

// Starts the program and returns at once; the caller waits for it.
pid_t start_child(const ChildRun& run);

// Runs the program to its end: how it ended, and when.
ChildExit run_child(const ChildRun& run);

}  // namespace qx_test
