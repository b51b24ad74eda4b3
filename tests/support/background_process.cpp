/*
 * Owns one child process through pid_: the constructor starts it, stop() signals it and waits for
 * its end, and the destructor does the same with SIGKILL if that has not happened yet.
 */
#include "background_process.h"

#include <csignal>
#include <utility>

#include "child_process.h"
#include "spawn.h"

namespace qx_test {

BackgroundProcess::BackgroundProcess(std::vector<std::string> argv, const std::vector<std::string>& environment,
                                     const std::string& stdout_path, const std::string& stderr_path)
{
    ChildRun run;
    run.argv = std::move(argv);
    run.environment = environment;
    run.stdout_path = stdout_path;
    run.stderr_path = stderr_path;
    pid_ = start_child(run);
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid_ > 0)
        stop(SIGKILL);
}

int BackgroundProcess::stop(int signal_number)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, signal_number);
    const int status = wait_exit(pid_, until_it_ends).status;
    // Once waited for, the id may pass to another process; -1 keeps a later stop(), signal() or
    // the destructor from signalling that one.
    pid_ = -1;
    return status;
}

void BackgroundProcess::signal(int signal_number) const
{
    if (pid_ > 0)
        kill(pid_, signal_number);
}

}  // namespace qx_test
