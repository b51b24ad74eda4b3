// What a running process has cost so far, from /proc: the bench's figures
// for a client and its sound server while they play.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qx_bench {

// User and system time of a running process so far.
double cpu_seconds_so_far(pid_t pid);

// The context switches of a running process's threads so far.
long context_switches_so_far(pid_t pid);

// A thread's name and its CPU time so far, in seconds (the scheduler's
// count, to the nanosecond).
struct ThreadTime {
    pid_t tid;
    std::string name;
    double seconds;
};

// Every thread of a running process, but its first; empty once it has
// ended.
std::vector<ThreadTime> other_threads_so_far(pid_t pid);

// The running processes whose environment holds `entry` (NAME=value): all
// of a Wine prefix's, its server's and its services' among them.
std::vector<pid_t> processes_with_environment(const std::string& entry);

}  // namespace qx_bench
