#include "sound_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qx_test {

namespace {

constexpr std::size_t samples_per_millisecond = recording_rate / 1000;

// The normalised correlation of a stretch of the recording with the same
// length of the expected wave: 1 for the same wave at any level, near 0 for
// another pitch, another phase or silence.
double correlation(const std::int16_t* recorded, const float* expected, std::size_t count)
{
    double both = 0, recorded_energy = 0, expected_energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        both += recorded[i] * static_cast<double>(expected[i]);
        recorded_energy += static_cast<double>(recorded[i]) * recorded[i];
        expected_energy += static_cast<double>(expected[i]) * expected[i];
    }
    if (recorded_energy == 0 || expected_energy == 0)
        return 0;
    return both / std::sqrt(recorded_energy * expected_energy);
}

}  // namespace

std::vector<std::int16_t> read_samples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i])
                                               | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

std::vector<float> expected_wave(const std::vector<Tone>& tones)
{
    std::vector<float> wave;
    const double two_pi = 6.283185307179586;
    unsigned phase = 0; // in 1/48000 of a cycle
    for (const Tone& tone : tones) {
        for (std::size_t i = 0; i < tone.milliseconds * samples_per_millisecond; ++i) {
            wave.push_back(static_cast<float>(std::sin(two_pi * phase / recording_rate)));
            phase = (phase + tone.hertz) % recording_rate;
        }
    }
    return wave;
}

long long find_show_start(const std::vector<std::int16_t>& recording, const std::vector<float>& expected)
{
    // Well above any noise, and reached within a millisecond by every tone
    // of the show from phase 0.
    const int audible = 300;
    auto first = std::find_if(recording.begin(), recording.end(),
                              [](std::int16_t s) { return std::abs(static_cast<int>(s)) > audible; });
    if (first == recording.end())
        return -1;
    const std::size_t onset = static_cast<std::size_t>(first - recording.begin());
    const std::size_t window = std::min<std::size_t>(100 * samples_per_millisecond, expected.size());
    const std::size_t reach = 10 * samples_per_millisecond;
    long long best = -1;
    double best_fit = -2;
    for (std::size_t start = onset > reach ? onset - reach : 0; start <= onset; ++start) {
        if (start + window > recording.size())
            break;
        double fit = correlation(&recording[start], expected.data(), window);
        if (fit > best_fit) {
            best_fit = fit;
            best = static_cast<long long>(start);
        }
    }
    return best;
}

std::string first_wrong_tone(const std::vector<std::int16_t>& recording, std::size_t start,
                             const std::vector<Tone>& tones, const std::vector<float>& expected)
{
    std::size_t offset = 0;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const std::size_t length = tones[i].milliseconds * samples_per_millisecond;
        std::ostringstream where;
        where << "tone " << i + 1 << " of " << tones.size() << " (" << tones[i].hertz << " Hz, "
              << tones[i].milliseconds << " ms), " << static_cast<double>(offset) / recording_rate
              << " s into the show";
        if (start + offset + length > recording.size())
            return where.str() + ": the recording ends before it";
        double fit = correlation(&recording[start + offset], &expected[offset], length);
        if (fit < 0.9) {
            std::ostringstream fault;
            fault << where.str() << ": does not sound as it should (correlation " << fit << ")";
            return fault.str();
        }
        offset += length;
    }
    return "";
}

int peak(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count)
{
    int largest = 0;
    for (std::size_t i = start; i < std::min(start + count, recording.size()); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(recording[i])));
    return largest;
}

}  // namespace qx_test
