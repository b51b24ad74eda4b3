// A program running on a pseudo-terminal of its own, driven like a user would
// drive it: keys in, screen bytes out.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "spawn.h"

namespace qx_test {

// How the terminal is handed to the program.
struct PtyOptions {
    // The terminal's file description non-blocking, as a program that ran
    // on the terminal before may have left it (the description is shared by
    // everything on the terminal).
    bool non_blocking = false;
    // A descriptor for the program's stdin in place of the terminal, or -1.
    int input = -1;
};

class PtyChild {
public:
    PtyChild(std::vector<std::string> argv, const std::vector<std::string>& environment, PtyOptions options = {});
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    void type(const std::string& keys);
    // The terminal hangs up, as when its window closes: no more keys, and
    // no more output is collected.
    void hang_up();
    void signal(int signal_number);
    // Sends a signal to the terminal's foreground job, as the keyboard does.
    void signal_foreground(int signal_number);

    // Collects output until `text` has appeared at or after byte `from` of
    // the output; false after `timeout`.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0);
    // Collects output until the program exits; its waitpid status, or -1
    // after `timeout`.
    int wait_exit(std::chrono::milliseconds timeout);
    // Collects output for `length`, as a terminal goes on showing it.
    void keep_reading(std::chrono::milliseconds length);
    // How many bytes of output had arrived by `moment`.
    std::size_t output_by(std::chrono::steady_clock::time_point moment) const;
    // When the last piece of output arrived (the start if none has).
    std::chrono::steady_clock::time_point last_output_at() const;
    // When byte `offset` of the output arrived (the last arrival if it has
    // not).
    std::chrono::steady_clock::time_point arrival_of(std::size_t offset) const;

    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }
    // How it ended, once wait_exit() has seen it end: its status, CPU time
    // and largest resident set.
    const ChildExit& child_exit() const { return exit_; }
    // The terminal's current modes, and those it had before the program ran.
    termios modes() const;
    const termios& initial_modes() const { return initial_modes_; }
    // The flags of the terminal's file description (O_NONBLOCK and such).
    int file_status_flags() const;
    // Collects output until the terminal's modes satisfy `test`; false after
    // `timeout`.
    template <typename Test>
    bool wait_for_modes(Test test, std::chrono::milliseconds timeout)
    {
        const std::chrono::milliseconds step{20};
        for (std::chrono::milliseconds waited{0}; !test(modes()); waited += step) {
            if (waited >= timeout)
                return false;
            collect(step);
        }
        return true;
    }

private:
    // Reads what arrives within `timeout`: the byte count, 0 if nothing
    // came, -1 at the end of the output.
    long collect(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1; // kept open by the test to look at the terminal
    ChildExit exit_;
    termios initial_modes_ = {};
    std::string output_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // When each piece of output arrived, and the output's size after it.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> arrivals_;
};

// The differences between two sets of terminal modes, one per line, or
// nothing if they are the same.
std::string mode_differences(const termios& now, const termios& wanted);

// `modes` as qx has them during the show: echo off, the rest unchanged.
termios without_echo(termios modes);

}  // namespace qx_test
