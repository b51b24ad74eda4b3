// The show's tones as samples: mono, 16 bits, at sample_rate, one sine
// wave that runs on from tone to tone so that a change of pitch never
// clicks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ratio>
#include <vector>

namespace qx {

// A whole turn of a sine wave, in radians.
inline constexpr double two_pi = 6.283185307179586;

class ToneSynth {
public:
    static constexpr unsigned sample_rate = 48000;
    // About -10 dBFS at the peak: loud enough, far from clipping.
    static constexpr std::int16_t amplitude = 10362;

    // A tone of `milliseconds` is a whole number of samples for each
    // millisecond, so that however many one-millisecond clicks follow each
    // other, they add up to their length to the sample.
    static constexpr std::size_t samples_for(unsigned milliseconds)
    {
        return static_cast<std::size_t>(milliseconds) * (sample_rate / 1000);
    }

    ToneSynth();

    // Writes the next `count` samples of a tone of `hertz` to `out`. The wave
    // goes on where the previous call left it, so a tone may be rendered in
    // pieces and the next tone starts where this one stops.
    void render(unsigned hertz, std::int16_t* out, std::size_t count);

    // Runs the wave on by `count` samples of a tone of `hertz` without
    // writing them, as if they had been played.
    void skip(unsigned hertz, std::size_t count);

    // Where the wave is, in sample_rate-ths of a cycle: 0 at the show's
    // start; after each tone as far on as its samples took it.
    unsigned phase() const { return phase_; }
    void set_phase(unsigned phase) { phase_ = phase % sample_rate; }
    // Where the wave is after a tone of `hertz` for `count` samples from
    // `phase`.
    static unsigned phase_after(unsigned phase, unsigned hertz, std::size_t count);

private:
    // One cycle of the wave, one entry per sample_rate-th of a cycle. Every
    // tone has a whole number of hertz, so each sample falls exactly on an
    // entry.
    std::vector<std::int16_t> cycle_;
    unsigned phase_ = 0; // in sample_rate-ths of a cycle; 0 starts the show silent
};

// Time counted in samples of the show's sound.
using SampleTime = std::chrono::duration<std::int64_t, std::ratio<1, ToneSynth::sample_rate>>;

// How many whole samples `length` holds, rounded down (towards minus
// infinity, for a negative length).
constexpr std::int64_t samples_in(std::chrono::nanoseconds length)
{
    return std::chrono::floor<SampleTime>(length).count();
}

// How long `samples` samples last, rounded up to the nanosecond, so that
// samples_in() of it gives `samples` back.
constexpr std::chrono::nanoseconds duration_of_samples(std::int64_t samples)
{
    return std::chrono::ceil<std::chrono::nanoseconds>(SampleTime(samples));
}

}  // namespace qx
