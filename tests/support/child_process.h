// Runs a program with its standard streams set up as a test needs them.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qx_test {

enum class Input { DevNull, Closed, KeyAfterDelay };
enum class Output { File, ClosedPipe, DevFull };

struct ChildRun {
    std::vector<std::string> argv;
    std::vector<std::string> environment; // NAME=value, added to this process's
    Input input = Input::DevNull;
    int key_delay_ms = 0;    // for Input::KeyAfterDelay: one key, then end of input
    Output output = Output::File;
    std::string stdout_path; // for Output::File
    std::string stderr_path; // empty: /dev/null
};

struct ChildResult {
    int status = -1;        // as waitpid gives it
    double seconds = 0;     // wall time from start to exit
    std::time_t started = 0; // calendar time just before the start
    std::time_t ended = 0;   // calendar time just after the exit
    double cpu_seconds = 0;  // user and system time of the program
    long context_switches = 0; // of all its threads: each wake-up costs one
    long peak_memory_kb = 0; // its largest resident set
    double key_seconds = 0;      // for Input::KeyAfterDelay: when the key came
    double cpu_seconds_before_key = 0; // and the CPU time used until then
};

// Starts the program and returns at once; the caller waits for it. For
// Input::KeyAfterDelay, `key_input` is the pipe's reading end.
pid_t start_child(const ChildRun& run, int key_input = -1);

// Runs the program to its end.
ChildResult run_child(const ChildRun& run);

// User and system time of a running process so far, from /proc.
double cpu_seconds_so_far(pid_t pid);

// The context switches of a running process's threads so far.
long context_switches_so_far(pid_t pid);

// This process's environment with `overrides` (NAME=value) put in.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// Exec's argument arrays for a list of strings.
std::vector<char*> c_strings(std::vector<std::string>& strings);

std::string read_file(const std::string& path);

// A fresh directory for one test's files, removed when the program ends if
// its tests passed.
std::string make_temp_dir();

}  // namespace qx_test
