/*
 * Runs a program on a new pseudo-terminal and collects what it writes there. The constructor opens
 * the terminal and spawns the program; the waiting methods then read the master side through
 * collect, which appends to output_ and notes in arrivals_ when each piece came. Output is
 * gathered only inside those calls, so the moment noted for a piece is when the test read it.
 * wait_exit must see the program end before child_exit holds its result, and the destructor kills
 * a program not yet seen to end.
 */
#include "pty_child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "spawn.h"

namespace qx_test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How much of the time up to `deadline` is left, in whole milliseconds.
std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    // Clamped because poll takes a negative timeout as no limit at all.
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 0ms);
}

}  // namespace

PtyChild::PtyChild(std::vector<std::string> argv, const std::vector<std::string>& environment, PtyOptions options)
{
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty failed");
    // Must come before spawn, as the program may change the modes at once.
    tcgetattr(slave_, &initial_modes_);
    if (options.non_blocking)
        fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
    SpawnRequest request;
    request.argv = std::move(argv);
    request.environment = environment;
    request.terminal = slave_;
    request.input = options.input >= 0 ? options.input : inherited_stream;
    // If the program held the master too, closing it in hang_up would not hang the terminal up.
    request.not_inherited = master_;
    request.no_core_dump = true;
    pid_ = spawn(request);
}

PtyChild::~PtyChild()
{
    // Once the exit has been collected, the pid may belong to another process, so it must not be
    // signalled then.
    if (!exit_.ended()) {
        kill(pid_, SIGKILL);
        qx_test::wait_exit(pid_, until_it_ends);
    }
    close(slave_);
    if (master_ >= 0)
        close(master_);
}

int PtyChild::file_status_flags() const
{
    return fcntl(slave_, F_GETFL);
}

void PtyChild::type(const std::string& keys)
{
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type on the terminal");
}

void PtyChild::hang_up()
{
    close(master_);
    // poll skips a negative descriptor, so later calls to collect wait out their timeout and
    // return 0, and the destructor does not close the master twice.
    master_ = -1;
}

void PtyChild::signal(int signal_number)
{
    kill(pid_, signal_number);
}

void PtyChild::signal_foreground(int signal_number)
{
    pid_t group = tcgetpgrp(master_);
    // A group of 0 would send the signal to the test's own group, and -1, tcgetpgrp's error, to
    // process 1.
    if (group > 0)
        kill(-group, signal_number);
}

long PtyChild::collect(std::chrono::milliseconds timeout)
{
    pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return 0;
    char buffer[65536];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0)
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    output_.append(buffer, static_cast<std::size_t>(got));
    // The sizes only grow, which arrival_of needs for its binary search.
    arrivals_.emplace_back(Clock::now(), output_.size());
    return got;
}

bool PtyChild::wait_for(const std::string& text, std::chrono::milliseconds timeout, std::size_t from)
{
    auto deadline = Clock::now() + timeout;
    auto found = [&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; };
    while (!found()) {
        if (remaining(deadline) == 0ms || collect(std::min(remaining(deadline), 50ms)) < 0)
            return found();
    }
    return true;
}

int PtyChild::wait_exit(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!exit_.ended()) {
        exit_ = qx_test::wait_exit(pid_, only_look);
        if (exit_.ended())
            break;
        if (remaining(deadline) == 0ms)
            return -1;
        // Reading while waiting matters: a program whose output fills the terminal's buffer would
        // block in its write and never exit.
        collect(20ms);
    }
    // What the program wrote just before it ended.
    while (collect(0ms) > 0) {
    }
    return exit_.status;
}

void PtyChild::keep_reading(std::chrono::milliseconds length)
{
    auto deadline = Clock::now() + length;
    while (remaining(deadline) > 0ms && collect(remaining(deadline)) >= 0) {
    }
}

std::size_t PtyChild::output_by(Clock::time_point moment) const
{
    std::size_t size = 0;
    for (const auto& arrival : arrivals_)
        if (arrival.first <= moment)
            size = arrival.second;
    return size;
}

Clock::time_point PtyChild::last_output_at() const
{
    return arrivals_.empty() ? started_ : arrivals_.back().first;
}

Clock::time_point PtyChild::arrival_of(std::size_t offset) const
{
    // Finds the first piece whose end lies past the offset. With sizes 5 and 12, offset 4 is in
    // the first piece and offset 5, the sixth byte, in the second.
    auto arrival = std::upper_bound(arrivals_.begin(), arrivals_.end(), offset,
                                    [](std::size_t at, const auto& a) { return at < a.second; });
    return arrival != arrivals_.end() ? arrival->first : last_output_at();
}

termios PtyChild::modes() const
{
    termios modes = {};
    tcgetattr(slave_, &modes);
    return modes;
}

std::string mode_differences(const termios& now, const termios& wanted)
{
    std::ostringstream differences;
    auto compare = [&](const char* name, tcflag_t a, tcflag_t b) {
        if (a != b)
            differences << name << " " << std::hex << a << " instead of " << b << std::dec << "\n";
    };
    compare("c_iflag", now.c_iflag, wanted.c_iflag);
    compare("c_oflag", now.c_oflag, wanted.c_oflag);
    compare("c_cflag", now.c_cflag, wanted.c_cflag);
    compare("c_lflag", now.c_lflag, wanted.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (now.c_cc[i] != wanted.c_cc[i])
            differences << "c_cc[" << i << "] " << int(now.c_cc[i]) << " instead of " << int(wanted.c_cc[i]) << "\n";
    }
    return differences.str();
}

termios without_echo(termios modes)
{
    // ECHONL goes too, since in canonical mode it echoes newlines even with ECHO off.
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    return modes;
}

}  // namespace qx_test
