// Runs a command-line tool to its end and gives what it wrote.
#pragma once

#include <string>
#include <vector>

namespace qx_test {

struct CommandOutput {
    int status = -1; // as waitpid gives it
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
