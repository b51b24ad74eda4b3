// Runs a command-line tool (or the program itself) to its end and gives what
// it wrote, and when it ran.
#pragma once

#include <string>
#include <vector>

#include "spawn.h"

namespace qx_test {

struct CommandOutput {
    ChildExit exit; // how it ended, and when it ran
    std::string out;
    std::string err;
    bool succeeded() const;
};

// argv[0] is the tool's full path; `environment` (NAME=value) is added to
// this process's. Standard input is /dev/null.
CommandOutput command_output(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment = {});

// "tool arg...: status N" and what it wrote to stderr, for a failed check.
std::string describe(const std::vector<std::string>& argv, const CommandOutput& output);

}  // namespace qx_test
