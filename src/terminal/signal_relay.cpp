#include "terminal/signal_relay.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace qx {

namespace {

// Set only with every signal blocked, and read by the handlers, each of
// which runs with every signal blocked.
void (*g_before_default_action)() = nullptr;
void (*g_after_continue)() = nullptr;

struct sigaction g_previous[NSIG];
bool g_replaced[NSIG];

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
    g_before_default_action();
    take_default_action(signal_number);
}

void on_stop_signal(int signal_number)
{
    int saved_errno = errno;
    g_before_default_action();
    take_default_action(signal_number);
    install(signal_number, on_stop_signal);
    g_after_continue();
    errno = saved_errno;
}

void on_continue(int)
{
    int saved_errno = errno;
    g_after_continue();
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
    case SIGSTOP: // cannot be caught; the SIGCONT after it can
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

// SIGPIPE: the kernel's, for a write whose reader has gone, names this
// process as its sender; another process's names that one.
void on_pipe_signal(int signal_number, siginfo_t* info, void*)
{
    if (info != nullptr && info->si_pid == getpid())
        return;
    if (g_before_default_action != nullptr)
        g_before_default_action();
    take_default_action(signal_number);
}

}  // namespace

void end_only_on_pipe_signals_from_others()
{
    struct sigaction action = {};
    action.sa_sigaction = on_pipe_signal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigfillset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void start_signal_relay(SignalRelayHooks hooks)
{
    g_before_default_action = hooks.before_default_action;
    g_after_continue = hooks.after_continue;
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

void stop_signal_relay()
{
    for (int s = 1; s < NSIG; ++s) {
        if (g_replaced[s])
            sigaction(s, &g_previous[s], nullptr);
        g_replaced[s] = false;
    }
    g_before_default_action = nullptr;
    g_after_continue = nullptr;
}

}  // namespace qx
