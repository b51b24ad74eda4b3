#include "key_pause.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "write_all.h"

namespace qx {

namespace {

const char kPrompt[] = "Press any key to continue . . . ";

// How long the rest of a key's bytes may take to follow its first byte.
const int kKeyBurstMs = 30;
const int kKeyBurstReads = 8;

const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Shared with the signal handlers; set before they are installed.
int g_terminal = -1;
int g_prompt = -1;
termios g_original_modes;
termios g_pause_modes;

void set_signal_action(int signal_number, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, previous);
}

// Lets a signal take its default action now, from inside its handler.
void take_default_action(int signal_number)
{
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void on_ending_signal(int signal_number)
{
    tcsetattr(g_terminal, TCSANOW, &g_original_modes);
    take_default_action(signal_number);
}

void on_stop_signal(int signal_number)
{
    int saved_errno = errno;
    tcsetattr(g_terminal, TCSANOW, &g_original_modes);
    take_default_action(signal_number);
    // Continued: the process stops inside take_default_action until fg.
    set_signal_action(signal_number, on_stop_signal, nullptr);
    tcsetattr(g_terminal, TCSANOW, &g_pause_modes);
    // The shell has written over the prompt's line meanwhile.
    write_all(g_prompt, kPrompt, sizeof kPrompt - 1);
    errno = saved_errno;
}

// Reads once, retrying after interruptions. Returns the byte count, 0 at end
// of file, or -1 on an error.
ssize_t read_some(int fd, char* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

void wait_for_byte(int input)
{
    char byte;
    read_some(input, &byte, 1);
}

void wait_for_terminal_key(int input, int prompt)
{
    g_terminal = input;
    g_prompt = prompt;
    g_pause_modes = g_original_modes;
    g_pause_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_pause_modes.c_cc[VMIN] = 1;
    g_pause_modes.c_cc[VTIME] = 0;

    struct sigaction previous_ending[sizeof kEndingSignals / sizeof kEndingSignals[0]];
    struct sigaction previous_stop;
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
        set_signal_action(kEndingSignals[i], on_ending_signal, &previous_ending[i]);
    set_signal_action(SIGTSTP, on_stop_signal, &previous_stop);

    // Modes first: a key pressed as soon as the prompt shows is not echoed.
    tcsetattr(input, TCSANOW, &g_pause_modes);
    write_all(prompt, kPrompt, sizeof kPrompt - 1);

    char key[64];
    if (read_some(input, key, sizeof key) > 0) {
        // The rest of a multi-byte key arrives together with its first byte
        // or right behind it.
        pollfd more = {input, POLLIN, 0};
        for (int extra = 0; extra < kKeyBurstReads && poll(&more, 1, kKeyBurstMs) > 0
                            && (more.revents & POLLIN) != 0 && read_some(input, key, sizeof key) > 0;
             ++extra) {
        }
    }

    tcsetattr(input, TCSANOW, &g_original_modes);
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
        sigaction(kEndingSignals[i], &previous_ending[i], nullptr);
    sigaction(SIGTSTP, &previous_stop, nullptr);
    write_all(prompt, "\n", 1);
}

}  // namespace

void wait_for_key(int input, int prompt)
{
    if (tcgetattr(input, &g_original_modes) == 0)
        wait_for_terminal_key(input, prompt);
    else
        wait_for_byte(input);
}

}  // namespace qx
