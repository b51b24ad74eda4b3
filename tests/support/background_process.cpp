#include "background_process.h"

#include <cerrno>
#include <csignal>
#include <utility>
#include <sys/wait.h>

#include "child_process.h"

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
    int status = -1;
    if (pid_ <= 0)
        return status;
    kill(pid_, signal_number);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

}  // namespace qx_test
