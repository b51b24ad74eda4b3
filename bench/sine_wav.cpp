/*
 * Builds the whole WAV in memory, a 44-byte header and then the samples, and writes it out at
 * once.
 */
#include "sine_wav.h"

#include <cmath>
#include <cstdint>
#include <fstream>

#include "sound/tone_synth.h"

namespace qx_bench {

void write_sine_wav(const std::string& path, std::chrono::milliseconds length)
{
    // At 48,000 samples a second, 1,500 ms gives 72,000 samples, or 144,000 bytes.
    const auto samples = static_cast<std::uint32_t>(qx::ToneSynth::sample_rate * length.count() / 1000);
    const std::uint32_t bytes = samples * 2;
    std::string wav = "RIFF";
    // Appends the low bytes of a value, lowest first, as WAV requires.
    auto put = [&wav](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            wav += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // This size leaves out the first 8 bytes: 44 - 8 = 36.
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);                              // PCM
    put(1, 2);                              // mono
    put(qx::ToneSynth::sample_rate, 4);     // frames a second
    put(qx::ToneSynth::sample_rate * 2, 4); // bytes a second
    put(2, 2);                              // bytes a frame
    put(16, 2);                             // bits a sample
    wav += "data";
    put(bytes, 4);
    // The sample goes through a signed type first, since converting a negative double straight to
    // unsigned is undefined.
    for (std::uint32_t i = 0; i < samples; ++i)
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(
                qx::ToneSynth::amplitude * std::sin(qx::two_pi * 1000.0 * i / qx::ToneSynth::sample_rate))),
            2);
    std::ofstream(path, std::ios::binary) << wav;
}

}  // namespace qx_bench
