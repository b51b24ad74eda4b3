// A block of the show's sound as an output writes it: where the show is,
// and when the block is heard.
#pragma once

#include "show/show_clock.h"

namespace qx {

// Where the show is, as its sound is written.
enum class ShowPhase {
    pause,       // the track is silence: a push device keeps only the pause's fill queued
    show_begins, // the show's tones have come and none of its sound is written yet
    show,        // the show's sound follows on: the whole buffer is kept full
};

// How a block follows the one written before it.
enum class BlockFlow {
    // Without a break: when it is heard can be trusted even for sound that
    // follows on, and the show's delay follows it (ToneFeed::follow_latency()).
    follows_on,
    // The stream broke off in between (it ran dry, a cycle was missed): the
    // block is placed by its time afresh (ToneFeed::resync()).
    broke_off,
    // Not known: the block's time is an estimate, good enough to place
    // sound by where it must be placed.
    unknown,
};

// When a block's first sample is heard, on the show's clock.
struct BlockHeard {
    ShowTime at;
    BlockFlow flow = BlockFlow::unknown;
};

}  // namespace qx
