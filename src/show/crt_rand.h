// The random generator of the Windows C runtime's rand(), so that one seed
// gives the same show on every platform.
#pragma once

#include <cstdint>

namespace qx {

class CrtRand {
public:
    explicit CrtRand(std::uint32_t seed = 1) : state_(seed) {}

    // A number from 0 to 32767.
    int next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_;
};

}  // namespace qx
