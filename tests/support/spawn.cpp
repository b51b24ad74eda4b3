/*
 * Forks and execs a program, and later reaps it along with its resource usage. The parent prepares
 * the argument arrays, and the child arranges its descriptors and execs. As spawn returns without
 * waiting for that, a failed setup shows only as exit status 126 or 127 from wait_exit.
 */
#include "spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

#include "environment.h"

namespace qx_test {

namespace {

// Exec's argument arrays for a list of strings.
std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    // The pointers borrow the strings' own buffers, so the list must outlive them unchanged. Exec
    // finds the end by the null.
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A time rusage gives, as a duration.
std::chrono::microseconds as_duration(const timeval& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

// In the child: `stream` as its standard stream `target`.
void take_stream(int stream, int target)
{
    if (stream == inherited_stream)
        return;
    if (stream == closed_stream) {
        close(target);
        return;
    }
    if (dup2(stream, target) < 0)
        _exit(126);
    // A descriptor of 2 or below is itself a standard stream and stays open.
    if (stream > STDERR_FILENO)
        close(stream);
}

}  // namespace

pid_t spawn(const SpawnRequest& request)
{
    // Made before the fork: the child may only call what is safe there.
    std::vector<std::string> argv = request.argv;
    std::vector<std::string> env = environment_with(request.environment);
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid > 0)
        return pid;

    if (request.not_inherited >= 0)
        close(request.not_inherited);
    if (request.no_core_dump) {
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    }
    // Before the streams below, since login_tty puts the terminal on all three and would undo
    // them.
    if (request.terminal >= 0 && login_tty(request.terminal) != 0)
        _exit(126);
    take_stream(request.input, STDIN_FILENO);
    take_stream(request.output, STDOUT_FILENO);
    take_stream(request.errors, STDERR_FILENO);
    // Last, once the streams are in place: earlier, it would close the descriptors they are copied
    // from.
    if (request.standard_streams_only)
        close_range(STDERR_FILENO + 1, ~0U, 0);
    execve(c_argv[0], c_argv.data(), c_env.data());
    // Reached only if execve failed. Unlike exit, _exit leaves alone the exit handlers and stdio
    // buffers copied from the parent.
    _exit(127);
}

ChildExit wait_exit(pid_t pid, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::max(timeout, only_look);
    // A negative timeout blocks in wait4 and never consults the deadline; otherwise wait4 only
    // looks, and the loop does the waiting.
    const int options = timeout < only_look ? 0 : WNOHANG;
    ChildExit exit;
    for (;;) {
        int status = 0;
        rusage usage = {};
        const pid_t waited = wait4(pid, &status, options, &usage);
        if (waited == pid) {
            exit.status = status;
            exit.cpu_time = as_duration(usage.ru_utime) + as_duration(usage.ru_stime);
            exit.peak_memory_kb = usage.ru_maxrss;
            exit.context_switches = usage.ru_nvcsw + usage.ru_nivcsw;
            return exit;
        }
        if (waited < 0 && errno != EINTR)
            return exit;
        if (waited == 0) {
            const auto now = Clock::now();
            if (now >= deadline)
                return exit;
            // Sleeps at most 10 ms, and no further than the deadline: 25 ms goes as about 10, 10
            // and 5, with one more look before giving up.
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
        }
    }
}

}  // namespace qx_test
