// A program left running while a test does other things, such as a recorder
// that listens while the show plays.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qx_test {

class BackgroundProcess {
public:
    // Starts `argv` with stdin from /dev/null, stdout to `stdout_path` and
    // stderr to `stderr_path`, in this process's environment with
    // `environment` (NAME=value) put in.
    BackgroundProcess(std::vector<std::string> argv, const std::vector<std::string>& environment,
                      const std::string& stdout_path, const std::string& stderr_path);
    // Kills it if it still runs.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Sends `signal_number` and waits for the exit; the waitpid status.
    int stop(int signal_number);
    // Sends `signal_number`, and goes on.
    void signal(int signal_number) const;

private:
    pid_t pid_ = -1;
};

}  // namespace qx_test
