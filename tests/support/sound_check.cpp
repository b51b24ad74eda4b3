/*
 * Judges recorded samples against a computed sine wave by normalised correlation, so that the
 * level of the recording does not matter. expected_wave turns tones into samples, find_show_start
 * lines the recording up with them, and first_wrong_tone then walks both in step from that offset.
 * The other checks need no list of tones: they look for a place in the wave, for audible ranges,
 * for the steadiness of one pitch or for the peak. Positions and lengths are in samples
 * throughout, 48 to the millisecond.
 */
#include "sound_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sound/tone_synth.h"

namespace qx_test {

using qx::two_pi;

namespace {

constexpr std::size_t samples_per_millisecond = recording_rate / 1000;

// The normalised correlation of recorded samples with the expected ones,
// summed pair by pair: 1 for the same wave at any level, near 0 for another
// pitch, another phase or silence.
struct Correlation {
    double both = 0, recorded_energy = 0, expected_energy = 0;
    std::size_t count = 0;

    void add(std::int16_t recorded, float expected)
    {
        both += recorded * static_cast<double>(expected);
        recorded_energy += static_cast<double>(recorded) * recorded;
        expected_energy += static_cast<double>(expected) * expected;
        ++count;
    }

    double value() const
    {
        // Silence on either side, or no samples at all, would divide by zero; it counts as no
        // match.
        if (recorded_energy == 0 || expected_energy == 0)
            return 0;
        // The root cancels the level: recorded 300, -300 against expected 1, -1 gives 600 /
        // sqrt(180000 * 2) = 1.
        return both / std::sqrt(recorded_energy * expected_energy);
    }
};

// The correlation of a stretch of the recording with the same length of the
// expected wave.
double correlation(const std::int16_t* recorded, const float* expected, std::size_t count)
{
    Correlation sum;
    for (std::size_t i = 0; i < count; ++i)
        sum.add(recorded[i], expected[i]);
    return sum.value();
}

// The most samples in a row of the expected wave that are clearly audible
// but silent in the recording, counting only those: a dropout, which a
// tone's correlation as a whole can hide when the tone is long.
std::size_t longest_silence(const std::int16_t* recorded, const float* expected, std::size_t count)
{
    std::size_t run = 0, longest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Skipped samples leave the run as it is, neither longer nor ended, so a dropout that
        // spans a zero crossing still counts as one. The result is therefore at most the dropout's
        // real length.
        if (std::abs(expected[i]) < 0.25f)
            continue; // near a zero crossing: quiet either way
        if (std::abs(static_cast<int>(recorded[i])) < audible_level) {
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    return longest;
}

}  // namespace

std::vector<std::int16_t> read_samples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rounds down, so an odd last byte is dropped. A file that cannot be opened gives no bytes and
    // so no samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // The low byte must be widened as unsigned, or its sign would spill into the high one: the
    // bytes 0x2C 0x01 make 300.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i])
                                               | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

std::vector<float> expected_wave(const std::vector<Tone>& tones)
{
    std::vector<float> wave;
    unsigned phase = 0; // in 1/48000 of a cycle
    for (const Tone& tone : tones) {
        for (std::size_t i = 0; i < tone.milliseconds * samples_per_millisecond; ++i) {
            wave.push_back(static_cast<float>(std::sin(two_pi * phase / recording_rate)));
            // Stepping by the pitch in whole 48000ths of a cycle keeps the phase exact over any
            // number of samples, and it carries over into the next tone. At 1000 Hz it is back at
            // 0 after 48 samples, so a click of 1 ms is one full cycle and leaves the phase as it
            // found it.
            phase = (phase + tone.hertz) % recording_rate;
        }
    }
    return wave;
}

long long find_show_start(const std::vector<std::int16_t>& recording, const std::vector<float>& expected)
{
    auto first = std::find_if(recording.begin(), recording.end(),
                              [](std::int16_t s) { return std::abs(static_cast<int>(s)) > audible_level; });
    if (first == recording.end())
        return -1;
    const std::size_t onset = static_cast<std::size_t>(first - recording.begin());
    const std::size_t window = std::min<std::size_t>(100 * samples_per_millisecond, expected.size());
    // A tone rises from zero, so its true start lies before the first sample that is loud enough
    // to count. The search goes back up to 10 ms, 480 samples, from there.
    const std::size_t reach = 10 * samples_per_millisecond;
    long long best = -1;
    // Below -1, the least a correlation can be, so that the first candidate is always taken.
    double best_fit = -2;
    // The comparison keeps the unsigned subtraction from wrapping when the sound begins within the
    // first 10 ms.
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

long long find_in_show(const std::vector<std::int16_t>& recording, std::size_t from, std::size_t length,
                       const std::vector<float>& expected, long long hint, std::size_t reach)
{
    if (from + length > recording.size())
        return -1;
    long long best = -1;
    double best_fit = -2;
    // Signed, as the hint less the reach can be negative: hint 100 with reach 480 starts the
    // search at 0. A hint that lies further than the reach outside the wave leaves no candidate,
    // and the result is -1.
    const long long first = std::max(0LL, hint - static_cast<long long>(reach));
    const long long last = std::min(static_cast<long long>(expected.size() - std::min(expected.size(), length)),
                                    hint + static_cast<long long>(reach));
    for (long long at = first; at <= last; ++at) {
        const double fit = correlation(&recording[from], &expected[static_cast<std::size_t>(at)], length);
        if (fit > best_fit) {
            best_fit = fit;
            best = at;
        }
    }
    return best;
}

std::string first_wrong_tone(const std::vector<std::int16_t>& recording, std::size_t start,
                             const std::vector<Tone>& tones, const std::vector<float>& expected)
{
    std::size_t begins = 0; // of each tone in the expected wave
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const std::size_t length = tones[i].milliseconds * samples_per_millisecond;
        std::ostringstream where;
        where << "tone " << i + 1 << " of " << tones.size() << " (" << tones[i].hertz << " Hz, "
              << tones[i].milliseconds << " ms), " << static_cast<double>(begins) / recording_rate
              << " s into the show";
        // Checked before pointers into the recording are formed, since the comparisons below read
        // the tone's full length.
        if (start + begins + length > recording.size())
            return where.str() + ": the recording ends before it";
        // Looked for before the correlation, which would miss it: 1 ms lost from a steady tone of
        // 100 ms takes about a hundredth of the energy and still leaves sqrt(0.99), about 0.995.
        const std::size_t missing = longest_silence(&recording[start + begins], &expected[begins], length);
        if (missing >= samples_per_millisecond / 2) {
            std::ostringstream fault;
            fault << where.str() << ": a dropout of " << static_cast<double>(missing) / samples_per_millisecond
                  << " ms or more";
            return fault.str();
        }
        const double fit = correlation(&recording[start + begins], &expected[begins], length);
        // Over whole cycles a shift in phase gives its cosine, so 0.9 lets a tone be off by about
        // 25 degrees.
        if (fit < 0.9) {
            std::ostringstream fault;
            fault << where.str() << ": does not sound as it should (correlation " << fit << ")";
            return fault.str();
        }
        begins += length;
    }
    return "";
}

std::vector<std::pair<std::size_t, std::size_t>> audible_stretches(const std::vector<std::int16_t>& recording,
                                                                   std::size_t shortest_gap)
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t i = 0; i < recording.size(); ++i) {
        if (std::abs(static_cast<int>(recording[i])) <= audible_level)
            continue;
        // The end is one past the last audible sample, so the difference is the number of quiet
        // samples between. With an end of 100 and a shortest gap of 48, sound at 147 extends the
        // stretch and sound at 148 opens a new one. The gap must be longer than the quiet moments
        // around a tone's zero crossings, or these split the tone.
        if (!stretches.empty() && i - stretches.back().second < shortest_gap)
            stretches.back().second = i + 1;
        else
            stretches.emplace_back(i, i + 1);
    }
    return stretches;
}

std::size_t steady_tone_length(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count,
                               unsigned hertz)
{
    // Cuts the count to what the recording holds; the inner minimum gives 0 rather than a wrapped
    // difference when the start lies past the end.
    count = std::min(count, recording.size() - std::min(start, recording.size()));
    // The phase at which the tone starts, to the sample.
    auto wave_from = [&](unsigned phase, std::size_t length) {
        std::vector<float> wave(length);
        for (std::size_t i = 0; i < length; ++i)
            wave[i] = static_cast<float>(std::sin(two_pi * ((phase + i * hertz) % recording_rate) / recording_rate));
        return wave;
    };
    const std::size_t probe = std::min<std::size_t>(count, 5 * samples_per_millisecond);
    unsigned best_phase = 0;
    double best_fit = -2;
    // For a pitch above 0 this tries 480 phases, 100 units or 0.75 degrees apart. The best is then
    // at most about half a step off, far less than the threshold below forgives.
    for (unsigned phase = 0; phase < recording_rate; phase += hertz > 0 ? std::max(1u, recording_rate / 480) : 1) {
        std::vector<float> wave = wave_from(phase, probe);
        double fit = correlation(&recording[start], wave.data(), probe);
        if (fit > best_fit) {
            best_fit = fit;
            best_phase = phase;
        }
    }
    std::vector<float> wave = wave_from(best_phase, count);
    // Each millisecond is judged alone, so that a long tone cannot outweigh a short break. A 1000
    // Hz tone that falls silent at sample 100 passes the blocks at 0 and 48 and fails at 96, which
    // is returned. A rest shorter than a millisecond is not compared.
    for (std::size_t at = 0; at + samples_per_millisecond <= count; at += samples_per_millisecond) {
        if (correlation(&recording[start + at], &wave[at], samples_per_millisecond) < 0.9)
            return at;
    }
    return count;
}

// Works in int, so that a sample of -32768 gives 32768, which 16 bits could not hold. A start past
// the end gives 0.
int peak(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count)
{
    int largest = 0;
    for (std::size_t i = start; i < std::min(start + count, recording.size()); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(recording[i])));
    return largest;
}

}  // namespace qx_test
