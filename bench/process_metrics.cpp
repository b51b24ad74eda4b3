/*
 * Takes its figures from the text files under /proc, read afresh on each call, with no state kept
 * between calls. CPU time and context switches are running totals, so a caller reads them before
 * and after a stretch and subtracts. A process or thread can end between being listed and being
 * read, so the thread listing skips entries it cannot parse.
 */
#include "process_metrics.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/file_text.h"

namespace qx_bench {

using qx_test::read_file;

double cpu_seconds_so_far(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, which is in parentheses.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    // Counting starts at 3 because the pid and the name, fields 1 and 2, are already cut off.
    // Fields 14 and 15 are user and system time in clock ticks: at 100 ticks a second, 200 and 50
    // make 2.5 s.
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
    // Given no error_code, this listing throws if the directory cannot be opened; the other two
    // then yield nothing.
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

std::vector<ThreadTime> other_threads_so_far(pid_t pid)
{
    std::vector<ThreadTime> threads;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string tid = task.path().filename().string();
        // The first thread's id equals the process id.
        if (tid == std::to_string(pid))
            continue;
        // The first field of schedstat: nanoseconds on a CPU.
        std::istringstream schedstat(read_file(task.path().string() + "/schedstat"));
        double nanoseconds = 0;
        std::string name = read_file(task.path().string() + "/comm");
        if (!(schedstat >> nanoseconds) || name.empty())
            continue; // ended meanwhile
        if (name.back() == '\n')
            name.pop_back();
        threads.push_back({static_cast<pid_t>(std::stol(tid)), name, nanoseconds / 1e9});
    }
    return threads;
}

std::vector<pid_t> processes_with_environment(const std::string& entry)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // NUL-separated; unreadable once the process has gone, or if it is
        // another user's.
        const std::string environment = '\0' + read_file(process.path().string() + "/environ");
        // The NULs on both sides make only a whole entry match: A=1 is found neither in BA=1 nor
        // in A=12. The one put in front lets the first entry match too.
        if (environment.find('\0' + entry + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

}  // namespace qx_bench
