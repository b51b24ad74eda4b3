/*
 * Keeps the show's thread waiting for sound by polling a condition under a lock; finish() lends
 * the feed this wait through a virtual call, so an output's override takes effect.
 */
#include "sound/fed_tone_output.h"

namespace qx {

namespace {

// How often the show's thread looks for a sound thread's news.
constexpr std::chrono::milliseconds news_poll(5);

}  // namespace

void FedToneOutput::finish()
{
    feed_.finish(
        [this](ShowTime give_up, const std::function<bool()>& written) { return wait_until_played_out(give_up, written); });
}

bool FedToneOutput::wait_until_played_out(ShowTime give_up, const std::function<bool()>& written)
{
    return wait_for_sound(give_up, written);
}

bool FedToneOutput::wait_for_sound(ShowTime give_up, const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(news_mutex_);
    while (!done() && !failed() && ShowClock::now() < give_up)
        news_.wait_for(lock, news_poll);
    // Asked afresh, so `done` reached just as time ran out still counts, but a failure outweighs
    // it.
    return done() && !failed();
}

}  // namespace qx
