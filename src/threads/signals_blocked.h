// Signals held off a stretch of code: the terminal's modes being changed,
// and the threads that a sound library starts, or an output starts for it,
// which leave the show's signals to the show's thread.
#pragma once

#include <csignal>
#include <pthread.h>

namespace qx {

// While it lives, the calling thread takes no signals, and so neither do the
// threads it starts.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

}  // namespace qx
