// The one way the show's sound reaches every output's API, a block at a
// time: the tones handed over since the last block taken, the block placed
// afresh where the stream broke off or its delay following a latency that
// changed, the block rendered where it is heard, written, and what the
// blocks come to told to the show's thread (see tone_feed.h, stream_news.h).
//
// A pull output calls render_asked() for each block its API asks for. A
// push output's blocks are written by write_due(), as the device has room:
// from the shared layer's thread (sound_stream.h), or from the API's own
// where it calls back (PulseAudio). Both run on the stream's sound thread,
// which takes no lock and allocates nothing here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "show/show_clock.h"
#include "sound/stream/block.h"
#include "sound/stream/sound_device.h"
#include "sound/stream/stream_news.h"
#include "sound/tone_feed.h"
#include "sound/tone_track.h"

namespace qx {

class BlockPath {
public:
    // The most written to a push device at a time: far more than any
    // device's block.
    static constexpr std::chrono::nanoseconds longest_block = std::chrono::seconds(1);
    // How long a push device's writer sleeps at most before it looks again
    // whether it is to stop.
    static constexpr std::chrono::nanoseconds look_again = std::chrono::milliseconds(100);

    BlockPath();

    // Before the stream starts: how its API knows when a block is heard
    // (see BlockTiming); exact unless told.
    void set_block_timing(BlockTiming timing) { feed_.set_block_timing(timing); }

    // A pull output: its API asks, at `asked_at`, for the block of `count`
    // samples at `samples`, the first of which is heard as `heard` says.
    void render_asked(ShowTime asked_at, const BlockHeard& heard, std::int16_t* samples, std::size_t count);

    // A push output: writes to `device` as many blocks as it has room for,
    // keeping only the pause's fill queued until the show begins and the
    // whole buffer from then on. Sound the device did not take is written
    // first the next time. A stream that broke is set going again, its next
    // block placed afresh. False once the device has failed for good.
    bool write_due(PushDevice& device);
    // Where the show is, for the device's wait.
    ShowPhase phase() const { return phase_; }
    // How long the device's writer may sleep before the device has room for
    // a block, by what it held when write_due() last found none.
    std::chrono::nanoseconds until_room() const { return until_room_; }

    // What an API tells by events of its own, on the stream's sound thread:
    // the stream broke off, and its next block is placed afresh;
    void broke_off() { feed_.resync(); }
    // when each block is heard has settled (see StreamNews::steady()).
    void plays_steadily() { news_.steady(); }
    // Whether the show's sound has begun and more of it is to come.
    bool show_under_way() const { return feed_.show_under_way(); }
    // From an API's thread that may take a lock: the stream failed for good.
    void fail(const std::string& reason) { news_.fail(reason); }

    // The stream's side of it (sound_stream.h).
    ToneFeed& feed() { return feed_; }
    const ToneFeed& feed() const { return feed_; }
    StreamNews& news() { return news_; }
    const StreamNews& news() const { return news_; }

private:
    // What write_block() came to.
    enum class Written {
        block,   // a block, and there may be room for more
        all_due, // all the device has room for, or can say when it is heard
        broke,   // the stream broke
    };

    // Writes one block to a push device, what it did not take before first.
    Written write_block(PushDevice& device);
    // The block of up to `count` samples heard as `heard` says, rendered at
    // `samples`; how many of them carry the show.
    std::size_t render(const BlockHeard& heard, std::int16_t* samples, std::size_t count);
    // Writes what was rendered and not yet taken, as far as the device takes
    // it; false if the stream broke.
    bool write_rendered(PushDevice& device);
    bool rendered_waiting() const { return rendered_from_ < rendered_to_; }
    // After the device said the stream broke: whether it goes on.
    bool recover(PushDevice& device);
    // Once all that was rendered is taken: what the blocks come to.
    void report(PushDevice& device);

    ToneFeed feed_;
    StreamNews news_;

    // The sound thread's own.
    ShowPhase phase_ = ShowPhase::pause;
    std::vector<std::int16_t> samples_; // sized once, for the longest block
    // Of samples_, what a push device has still to take.
    std::size_t rendered_from_ = 0;
    std::size_t rendered_to_ = 0;
    std::chrono::nanoseconds until_room_{0};
};

}  // namespace qx
