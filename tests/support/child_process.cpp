#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qx_test {

std::vector<std::string> environment_with(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable(*entry);
        std::string name = variable.substr(0, variable.find('=') + 1);
        bool overridden = false;
        for (const std::string& o : overrides)
            overridden = overridden || o.compare(0, name.size(), name) == 0;
        if (!overridden)
            result.push_back(variable);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

namespace {

void redirect(const char* path, int flags, int target)
{
    int fd = open(path, flags, 0644);
    if (fd < 0)
        _exit(126);
    dup2(fd, target);
    close(fd);
}

}  // namespace

double cpu_seconds_so_far(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, which is in parentheses.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stoull(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long context_switches_so_far(pid_t pid)
{
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::istringstream status(read_file(task.path().string() + "/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

pid_t start_child(const ChildRun& run, int key_input)
{
    std::vector<std::string> argv = run.argv;
    std::vector<std::string> env = environment_with(run.environment);
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);

    int reader_gone[2] = {-1, -1};
    if (run.output == Output::ClosedPipe && pipe(reader_gone) != 0)
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (run.input == Input::Closed) {
            close(STDIN_FILENO);
        } else if (run.input == Input::KeyAfterDelay) {
            dup2(key_input, STDIN_FILENO);
            close(key_input);
        } else {
            redirect("/dev/null", O_RDONLY, STDIN_FILENO);
        }
        switch (run.output) {
        case Output::File:
            redirect(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
            break;
        case Output::ClosedPipe:
            close(reader_gone[0]);
            dup2(reader_gone[1], STDOUT_FILENO);
            close(reader_gone[1]);
            break;
        case Output::DevFull:
            redirect("/dev/full", O_WRONLY, STDOUT_FILENO);
            break;
        }
        redirect(run.stderr_path.empty() ? "/dev/null" : run.stderr_path.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        // Only the three: the test runner's own descriptors (its log) would
        // take numbers a program under a descriptor limit is owed.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    if (run.output == Output::ClosedPipe) {
        close(reader_gone[0]);
        close(reader_gone[1]);
    }
    return pid;
}

ChildResult run_child(const ChildRun& run)
{
    ChildResult result;
    result.started = std::time(nullptr);
    auto start = std::chrono::steady_clock::now();
    int key[2] = {-1, -1};
    if (run.input == Input::KeyAfterDelay && pipe(key) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = start_child(run, key[0]);
    if (run.input == Input::KeyAfterDelay) {
        close(key[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(run.key_delay_ms));
        result.cpu_seconds_before_key = cpu_seconds_so_far(pid);
        result.key_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (write(key[1], " ", 1) != 1)
            throw std::runtime_error("cannot press the key");
        close(key[1]);
    }
    rusage usage = {};
    // Waited for again only when a signal broke the wait: any other error
    // (no such child) would not go away.
    while (wait4(pid, &result.status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                         + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peak_memory_kb = usage.ru_maxrss;
    result.context_switches = usage.ru_nvcsw + usage.ru_nivcsw;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ended = std::time(nullptr);
    return result;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

namespace {

// The directories the tests made, removed when the program ends: all of them
// after a pass, none after a failure, so that what the failing test left
// (its output, its recording, its server's logs) can be looked at.
std::vector<std::string>& temp_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

void remove_temp_dirs()
{
    const bool failed = testing::UnitTest::GetInstance()->Failed();
    for (const std::string& dir : temp_dirs()) {
        if (failed) {
            std::cerr << "kept for a look: " << dir << '\n';
            continue;
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

}  // namespace

std::string make_temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/qx-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    if (temp_dirs().empty()) {
        // Once the test framework is up, so that it is still there then.
        testing::UnitTest::GetInstance();
        std::atexit(remove_temp_dirs);
    }
    temp_dirs().push_back(pattern);
    return pattern;
}

}  // namespace qx_test
