/*
 * Ties a sound server's life to an object: a script starts it in the constructor and stops it in
 * the destructor. The socket and pid are found by fixed paths under the directory handed to the
 * script.
 */
#include "pulse_server.h"

#include <stdexcept>
#include <string>
#include <sys/wait.h>

#include "child_process.h"

namespace qx_test {

namespace {

// Its messages go next to `dir`, which the script empties.
ChildResult run_script(const std::string& action, const std::string& dir)
{
    ChildRun run;
    run.argv = {QX_PULSE_SERVER_SCRIPT, action, dir};
    // Named by action, so stopping leaves the messages from starting in place.
    run.stdout_path = dir + "." + action + ".out";
    run.stderr_path = dir + "." + action + ".err";
    return run_child(run);
}

}  // namespace

std::string pulse_address(const std::string& dir)
{
    return "unix:" + dir + "/native";
}

PulseServer::PulseServer(std::string dir) : dir_(std::move(dir))
{
    ChildResult result = run_script("start", dir_);
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0)
        throw std::runtime_error("the sound server did not start: " + read_file(dir_ + ".start.err"));
}

PulseServer::~PulseServer()
{
    run_script("stop", dir_);
}

pid_t PulseServer::pid() const
{
    // Read anew at each call; std::stol throws if the file is missing or holds no number.
    return static_cast<pid_t>(std::stol(read_file(dir_ + "/runtime/pid")));
}

}  // namespace qx_test
