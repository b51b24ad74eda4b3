// Runs a command-line tool (or the program itself) to its end and gives what
// it wrote, and when it ran.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace qx_test {

struct CommandOutput {
    int status = -1; // as waitpid gives it
    std::string out;
    std::string err;
    double seconds = 0;      // wall time from start to exit
    std::time_t started = 0; // calendar time just before the start
    std::time_t ended = 0;   // calendar time just after the exit
    bool succeeded() const;
};

// argv[0] is the tool's full path; `environment` (NAME=value) is added to
// this process's. Standard input is /dev/null.
CommandOutput command_output(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment = {});

// "tool arg...: status N" and what it wrote to stderr, for a failed check.
std::string describe(const std::vector<std::string>& argv, const CommandOutput& output);

}  // namespace qx_test
