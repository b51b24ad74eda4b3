/*
 * Reads tones out of a table holding one sine cycle, moving `hertz` entries per sample; render()
 * and skip() advance the same phase_, so skipped samples leave the wave where rendered ones would.
 */
#include "sound/tone_synth.h"

#include <cmath>

namespace qx {

ToneSynth::ToneSynth() : cycle_(sample_rate)
{
    for (unsigned i = 0; i < sample_rate; ++i)
        cycle_[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(two_pi * i / sample_rate)));
}

void ToneSynth::render(unsigned hertz, std::int16_t* out, std::size_t count)
{
    const unsigned step = hertz % sample_rate;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = cycle_[phase_];
        phase_ += step;
        // One subtraction is enough: phase_ and step are both below sample_rate.
        if (phase_ >= sample_rate)
            phase_ -= sample_rate;
    }
}

void ToneSynth::skip(unsigned hertz, std::size_t count)
{
    phase_ = phase_after(phase_, hertz, count);
}

unsigned ToneSynth::phase_after(unsigned phase, unsigned hertz, std::size_t count)
{
    const unsigned long long step = hertz % sample_rate;
    // Each sample_rate samples make whole cycles, so they drop out: 480 samples at 440 Hz from 0
    // give 211200, hence 19200.
    return static_cast<unsigned>((phase + step * (count % sample_rate)) % sample_rate);
}

}  // namespace qx
