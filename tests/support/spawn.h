// Starting a program and waiting for its end: the one place the tests, the
// benches and the fuzzers fork and exec. Each helper that starts a program
// (child_process.h, pty_child.h, background_process.h, command_output.h,
// compiled_locale.h) sets up what its program needs and starts it here.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qx_test {

// A standard stream of the child left as the child would otherwise have it:
// this process's own, or the terminal's.
constexpr int inherited_stream = -1;
// A standard stream the child starts without.
constexpr int closed_stream = -2;

struct SpawnRequest {
    std::vector<std::string> argv;        // argv[0] a full path
    std::vector<std::string> environment; // NAME=value, put into this process's
    // A pseudo-terminal's slave: the child starts a session of its own with
    // it as its controlling terminal and its standard streams, as a shell
    // would start it. -1: none.
    int terminal = -1;
    // Its standard streams, in place of those: a descriptor of this process
    // (closed in the child after it took it), or one of the above.
    int input = inherited_stream;
    int output = inherited_stream;
    int errors = inherited_stream;
    // A descriptor of this process the child must not have, or -1.
    int not_inherited = -1;
    // Only the three standard streams: the test runner's own descriptors
    // (its log) would take numbers a program under a descriptor limit is
    // owed.
    bool standard_streams_only = false;
    // No core file should it crash.
    bool no_core_dump = false;
};

// Starts the program and returns its pid at once. Throws if it cannot fork;
// a child that cannot set up its streams exits 126, one that cannot exec
// its program 127.
pid_t spawn(const SpawnRequest& request);

// How a child ended.
struct ChildExit {
    int status = -1;                         // as waitpid gives it; -1 if it has not ended
    std::chrono::microseconds cpu_time{0};   // its user and system time
    long peak_memory_kb = 0;                 // its largest resident set
    long context_switches = 0;               // of all its threads: each wake-up costs one
    // Set by run_child (child_process.h), which starts it too:
    std::chrono::duration<double> wall_time{0}; // from its start to its exit
    std::time_t started_at = 0;              // calendar time just before the start
    std::time_t ended_at = 0;                // calendar time just after the exit
    bool ended() const { return status != -1; }
};

// wait_exit's timeouts that are no length of time: only a look whether the
// child has ended, and a wait for as long as it takes (any negative one).
constexpr std::chrono::milliseconds only_look{0};
constexpr std::chrono::milliseconds until_it_ends{-1};

// Waits up to `timeout` for the child `pid` to end, and reaps it. A wait
// that a signal broke is taken up again; after any other error (no such
// child) the child counts as not ended, as waiting again would not change
// that.
ChildExit wait_exit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace qx_test
