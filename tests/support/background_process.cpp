#include "background_process.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace qx_test {

BackgroundProcess::BackgroundProcess(std::vector<std::string> argv, const std::vector<std::string>& environment,
                                     const std::string& stdout_path, const std::string& stderr_path)
{
    std::vector<std::string> env = environment_with(environment);
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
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
    while (waitpid(pid_, &status, 0) < 0) {
    }
    pid_ = -1;
    return status;
}

}  // namespace qx_test
