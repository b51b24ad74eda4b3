// What a running process has cost so far, from /proc: the bench's figures
// for a client and its sound server while they play.
#pragma once

#include <sys/types.h>

namespace qx_bench {

// User and system time of a running process so far.
double cpu_seconds_so_far(pid_t pid);

// The context switches of a running process's threads so far.
long context_switches_so_far(pid_t pid);

}  // namespace qx_bench
