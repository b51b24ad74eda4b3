#include "sound/tone_feed.h"

#include <algorithm>

#include "sound/tone_synth.h"

namespace qx {

void ToneFeed::set_delay(std::chrono::nanoseconds delay)
{
    delay_.store(delay);
    lag_.store(delay);
}

void ToneFeed::rejoin(std::chrono::nanoseconds delay, unsigned phase)
{
    rejoin_phase_.store(phase);
    start_.store(Start::rejoining);
    set_delay(delay);
}

void ToneFeed::play(const ScheduledTone& tone)
{
    // Full only while the stream does not play, when the tone would not be
    // heard anyway.
    queue_.push(tone);
}

void ToneFeed::end()
{
    ended_.store(true, std::memory_order_release);
}

void ToneFeed::take_tones()
{
    // Read first: every tone played before the end is in the queue by then.
    const bool ended = ended_.load(std::memory_order_acquire);
    // Tones the track has no room for yet wait in the queue.
    ScheduledTone tone;
    while (!track_.full() && queue_.pop(tone)) {
        if (!track_.begun() && start_.load() == Start::rejoining)
            track_.rejoin(delay_.load(), rejoin_phase_.load());
        else if (!track_.begun())
            track_.begin(delay_.load());
        track_.add(tone);
    }
    if (ended && queue_.empty())
        track_.end();
}

bool ToneFeed::next_block_placed(ShowTime now)
{
    if (track_.fallen_behind(now))
        track_.resync();
    return track_.needs_placing();
}

std::size_t ToneFeed::render(ShowTime heard_at, std::int16_t* samples, std::size_t count)
{
    const std::size_t written = track_.render(heard_at, samples, count);
    const bool ends_here = track_.finished();
    track_.skip(count - written);
    std::fill(samples + written, samples + count, 0);
    return ends_here ? written : count;
}

bool ToneFeed::report_to_show()
{
    if (track_.begun())
        lag_.store(track_.delay());
    if (track_.finished() && !finished_.load()) {
        last_heard_.store(track_.last_heard());
        finished_.store(true);
        return true;
    }
    return false;
}

}  // namespace qx
