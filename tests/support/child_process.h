// Runs a program with its standard streams set up as a test needs them:
// input from /dev/null or none at all, output to a file, a pipe whose reader
// is gone or a full disk.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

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

struct ChildResult {
    int status = -1;        // as waitpid gives it
    double seconds = 0;     // wall time from start to exit
    std::time_t started = 0; // calendar time just before the start
    std::time_t ended = 0;   // calendar time just after the exit
    double cpu_seconds = 0;  // user and system time of the program
    long context_switches = 0; // of all its threads: each wake-up costs one
    long peak_memory_kb = 0; // its largest resident set
};

// Starts the program and returns at once; the caller waits for it.
pid_t start_child(const ChildRun& run);

// Runs the program to its end.
ChildResult run_child(const ChildRun& run);

}  // namespace qx_test
