/*
 * Sends a tool's two output streams to files in a new temporary directory and reads them back once
 * it has ended, so that much output cannot block it as a full pipe would.
 */
#include "command_output.h"

#include <sys/wait.h>

#include "child_process.h"
#include "file_text.h"
#include "test_temp_dir.h"

namespace qx_test {

bool CommandOutput::succeeded() const
{
    return WIFEXITED(exit.status) && WEXITSTATUS(exit.status) == 0;
}

CommandOutput command_output(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment)
{
    std::string dir = make_temp_dir();
    ChildRun run;
    run.argv = argv;
    run.environment = environment;
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    CommandOutput output;
    output.exit = run_child(run);
    output.out = read_file(run.stdout_path);
    output.err = read_file(run.stderr_path);
    return output;
}

std::string describe(const std::vector<std::string>& argv, const CommandOutput& output)
{
    std::string text;
    for (const std::string& arg : argv)
        text += (text.empty() ? "" : " ") + arg;
    // This is the raw wait status, not the exit code: on Linux, a tool that exits with 1 shows as
    // 256.
    return text + ": status " + std::to_string(output.exit.status) + "\n" + output.err;
}

}  // namespace qx_test
