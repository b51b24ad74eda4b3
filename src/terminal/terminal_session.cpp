#include "terminal/terminal_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "terminal/descriptor_io.h"
#include "terminal/signal_relay.h"
#include "threads/signals_blocked.h"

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

// Whether qx may set the terminal's modes: it is in the foreground of it,
// its controlling terminal (of another, tcgetpgrp says nothing).
bool in_foreground()
{
    const pid_t owner = tcgetpgrp(g_terminal);
    return owner >= 0 && owner == getpgrp();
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

bool is_own_terminal(int terminal)
{
    const pid_t session = tcgetsid(terminal);
    return session >= 0 && session == getsid(0);
}

bool hold_terminal_for_pause(int terminal, int prompt, const char* prompt_text)
{
    termios modes;
    if (!is_own_terminal(terminal) || tcgetattr(terminal, &modes) != 0)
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
        // On every signal that would end or stop qx, the user's modes go
        // back first; qx takes the terminal again once continued.
        start_signal_relay({give_back, resume});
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
    stop_signal_relay();
}

}  // namespace qx
