// What qx must write and play for a given seed, worked out independently of
// the program from the show's fixed texts and arithmetic.
#pragma once

#include <cstddef>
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

// The melody's tones, each drawn with two draws, then the clicks, each
// followed by a character of one draw.
constexpr std::size_t melody_tones = 200;
constexpr std::size_t clicks = 20000;

// The text after the pause, up to the melody's letters: a line break, the
// announcement and the "W" that the letters follow.
extern const char announcement_text[];
// The text after the melody, up to the clicks' characters.
extern const char credits_text[];

// The Windows C runtime's rand() sequence for a seed.
std::vector<int> crt_draws(std::uint32_t seed, std::size_t count);

// The 16 title lines, each with its line feed.
std::string title_screen();

struct Show {
    std::string title;      // written before the pause
    std::string after_pause; // announcement, melody letters, credits, noise
    std::vector<Tone> tones; // 200 melody tones, then 20000 clicks
    unsigned total_milliseconds() const;
    unsigned melody_milliseconds() const; // of its first melody_tones
};

Show expected_show(std::uint32_t seed);

// The first seed from `from` on whose show opens with a tone of
// `milliseconds`.
std::uint32_t seed_with_first_tone(unsigned milliseconds, std::uint32_t from);

// The seed among [first, last] whose show writes `output` (title and show),
// or -1 if none does.
long long find_seed(const std::string& output, std::uint32_t first, std::uint32_t last);

}  // namespace qx_test
