// A tone with its place in the show.
#pragma once

#include <cstdint>

namespace qx {

struct ScheduledTone {
    unsigned hertz;
    unsigned milliseconds;
    // When its text is shown and it begins, in nanoseconds on the clock that
    // paces the show.
    std::int64_t begins;

    std::int64_t ends() const { return begins + static_cast<std::int64_t>(milliseconds) * 1000000; }
};

}  // namespace qx
