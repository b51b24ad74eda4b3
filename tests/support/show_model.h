// What qx must write and play for a given seed, worked out independently of
// the program from the show's fixed texts and arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx_test {

struct Tone {
    unsigned hertz;
    unsigned milliseconds;
    bool operator==(const Tone& other) const
    {
        return hertz == other.hertz && milliseconds == other.milliseconds;
    }
};

// The Windows C runtime's rand() sequence for a seed.
std::vector<int> crt_draws(std::uint32_t seed, std::size_t count);

// The 16 title lines, each with its line feed.
std::string title_screen();

struct Show {
    std::string title;      // written before the pause
    std::string after_pause; // announcement, melody letters, credits, noise
    std::vector<Tone> tones; // 200 melody tones, then 20000 clicks
    unsigned total_milliseconds() const;
};

Show expected_show(std::uint32_t seed);

// The first seed from `from` on whose show opens with a tone of
// `milliseconds`.
std::uint32_t seed_with_first_tone(unsigned milliseconds, std::uint32_t from);

// The seed among [first, last] whose show writes `output` (title and show),
// or -1 if none does.
long long find_seed(const std::string& output, std::uint32_t first, std::uint32_t last);

}  // namespace qx_test
