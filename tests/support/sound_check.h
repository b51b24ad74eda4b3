// Compares a recording of the show with the sound its tones must make: one
// sine wave at 48 kHz that runs on from tone to tone, 48 samples per
// millisecond, starting at phase 0 with the first tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show_model.h"

namespace qx_test {

constexpr unsigned recording_rate = 48000;

// The magnitude above which a recorded sample is heard: well above any
// noise, and reached within a millisecond by every tone of the show from
// phase 0.
constexpr int audible_level = 300;

// Raw 16-bit little-endian mono samples, as the recorder writes them.
std::vector<std::int16_t> read_samples(const std::string& path);

// The show's wave at unit amplitude.
std::vector<float> expected_wave(const std::vector<Tone>& tones);

// Where the show's sound starts in `recording`: found by content, the first
// clearly audible sample moved to where the opening of `expected` fits best.
// -1 if nothing in it is audible.
long long find_show_start(const std::vector<std::int16_t>& recording, const std::vector<float>& expected);

// Where in the show's wave `expected` the recording's sound from sample
// `from` on belongs: where its next `length` samples fit best, within `reach`
// samples of `hint` either way; -1 if that is not within the wave.
long long find_in_show(const std::vector<std::int16_t>& recording, std::size_t from, std::size_t length,
                       const std::vector<float>& expected, long long hint, std::size_t reach);

// Each tone's stretch of the recording against the same stretch of the
// expected wave. A tone at the wrong pitch, a tone too long or too short
// (which moves every later one), a gap, a jump of phase: each leaves a stretch
// that no longer matches, and a dropout of half a millisecond or more is
// found however well the rest of its tone matches. Describes the first tone
// that does not match, or returns "" if all do.
std::string first_wrong_tone(const std::vector<std::int16_t>& recording, std::size_t start,
                             const std::vector<Tone>& tones, const std::vector<float>& expected);

// The stretches of `recording` that are audible, as [begin, end) sample
// ranges; silences shorter than `shortest_gap` samples do not split one.
std::vector<std::pair<std::size_t, std::size_t>> audible_stretches(const std::vector<std::int16_t>& recording,
                                                                   std::size_t shortest_gap);

// Where a steady tone of `hertz` that starts at `start` first breaks off
// (a gap, a jump of phase, another pitch), as an offset from `start`
// rounded down to whole milliseconds; `count` if it holds all the way.
std::size_t steady_tone_length(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count,
                               unsigned hertz);

// The largest magnitude among `count` samples from `start`.
int peak(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count);

}  // namespace qx_test
