#include "terminal_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "descriptor_io.h"
#include "signals_blocked.h"

namespace qx {

namespace {

enum Phase : int { Released, Pause, Show };

// Shared with the signal handlers. The rest of the program changes them only
// with every signal blocked, and each handler runs with every signal blocked.
volatile sig_atomic_t g_phase = Released;
volatile sig_atomic_t g_held = 0; // whether the terminal has qx's modes now
int g_terminal = -1;
int g_prompt = -1;
const char* g_prompt_text = nullptr;
std::size_t g_prompt_length = 0;
termios g_user_modes;
termios g_held_modes; // as the terminal reported them once set

struct sigaction g_previous[NSIG];
bool g_replaced[NSIG];

termios modes_for(Phase phase, const termios& user)
{
    termios modes = user;
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (phase == Pause) {
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
    }
    return modes;
}

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag
           && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Whether qx may set the terminal's modes: it is in the foreground, or the
// terminal is not its controlling terminal, where job control does not reach.
bool in_foreground()
{
    pid_t owner = tcgetpgrp(g_terminal);
    return owner < 0 || owner == getpgrp();
}

void write_prompt()
{
    write_all(g_prompt, g_prompt_text, g_prompt_length);
}

// Sets the modes of the current phase, taking the terminal's modes as the
// user's if qx does not hold it. Only in the foreground: from the
// background, with signals blocked, the change would go through and upset
// the shell.
void hold()
{
    if (!in_foreground()) {
        g_held = 0;
        return;
    }
    if (!g_held && tcgetattr(g_terminal, &g_user_modes) != 0)
        return;
    termios wanted = modes_for(static_cast<Phase>(g_phase), g_user_modes);
    if (tcsetattr(g_terminal, TCSANOW, &wanted) == 0 && tcgetattr(g_terminal, &g_held_modes) == 0)
        g_held = 1;
}

void give_back()
{
    if (g_held && in_foreground())
        tcsetattr(g_terminal, TCSANOW, &g_user_modes);
    g_held = 0;
}

// After a stop, or any continue: if someone else set the modes meanwhile
// (the user, or a shell that puts its own back when a job stops), those are
// the user's modes now; qx takes the terminal again on top of them and, in
// the pause, shows the prompt again below whatever the shell wrote.
void resume()
{
    if (!in_foreground()) {
        g_held = 0;
        return;
    }
    termios now;
    if (g_held && tcgetattr(g_terminal, &now) == 0 && same_modes(now, g_held_modes))
        return;
    g_held = 0;
    hold();
    if (g_phase == Pause)
        write_prompt();
}

void install(int signal_number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Lets a signal take its default action now, from inside its handler: the
// process ends or stops here; after a stop it goes on once continued.
void take_default_action(int signal_number)
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
}

void on_ending_signal(int signal_number)
{
    give_back();
    take_default_action(signal_number);
}

void on_stop_signal(int signal_number)
{
    int saved_errno = errno;
    give_back();
    take_default_action(signal_number);
    install(signal_number, on_stop_signal);
    resume();
    errno = saved_errno;
}

void on_continue(int)
{
    int saved_errno = errno;
    resume();
    errno = saved_errno;
}

bool is_stop_signal(int signal_number)
{
    return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

// The signals whose default action is to stop, continue or ignore; all the
// others, the real-time ones included, end the process.
bool ends_process_by_default(int signal_number)
{
    switch (signal_number) {
    case SIGKILL: // cannot be caught
    case SIGSTOP: // cannot be caught; a shell that sees it puts its own modes back
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// Handles every signal that would end, stop or continue qx with its default
// action; a signal the user has qx ignore (or that has a handler) is left so.
void install_handlers()
{
    for (int s = 1; s < NSIG; ++s) {
        g_replaced[s] = false;
        void (*handler)(int) = nullptr;
        if (is_stop_signal(s))
            handler = on_stop_signal;
        else if (s == SIGCONT)
            handler = on_continue;
        else if (ends_process_by_default(s))
            handler = on_ending_signal;
        if (handler == nullptr || sigaction(s, nullptr, &g_previous[s]) != 0
            || (g_previous[s].sa_flags & SA_SIGINFO) != 0 || g_previous[s].sa_handler != SIG_DFL)
            continue;
        install(s, handler);
        g_replaced[s] = true;
    }
}

void restore_handlers()
{
    for (int s = 1; s < NSIG; ++s) {
        if (g_replaced[s])
            sigaction(s, &g_previous[s], nullptr);
        g_replaced[s] = false;
    }
}

// Returns once qx is in the terminal's foreground. From the background, a
// terminal control call stops qx with SIGTTOU until the shell continues it
// in the foreground; tcdrain is one that changes nothing. False if qx can
// never get there (its process group is orphaned).
bool wait_for_foreground(int terminal)
{
    while (tcdrain(terminal) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

bool hold_terminal_for_pause(int terminal, int prompt, const char* prompt_text)
{
    termios modes;
    if (tcgetattr(terminal, &modes) != 0)
        return false;
    for (;;) {
        if (!wait_for_foreground(terminal))
            return false;
        SignalsBlocked blocked;
        g_terminal = terminal;
        if (!in_foreground())
            continue; // stopped and sent to the background meanwhile
        g_prompt = prompt;
        g_prompt_text = prompt_text;
        g_prompt_length = std::strlen(prompt_text);
        g_held = 0;
        g_phase = Pause;
        install_handlers();
        hold();
        break;
    }
    // Not with signals blocked: a terminal stopped by Ctrl-S holds the
    // write, and Ctrl-C must still work then.
    write_prompt();
    return true;
}

void hold_terminal_for_show()
{
    SignalsBlocked blocked;
    if (g_phase == Released)
        return;
    g_phase = Show;
    g_prompt = -1;
    hold();
}

void release_terminal()
{
    SignalsBlocked blocked;
    if (g_phase == Released)
        return;
    give_back();
    g_phase = Released;
    restore_handlers();
}

}  // namespace qx
