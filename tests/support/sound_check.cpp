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
        if (recorded_energy == 0 || expected_energy == 0)
            return 0;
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
                             const std::vector<Tone>& tones, const std::vector<float>& expected,
                             std::size_t allowed_dropouts)
{
    const long long reach = static_cast<long long>(longest_dropout);
    // The dropouts, as [begin, end) in the recording.
    std::vector<std::pair<std::size_t, std::size_t>> dropouts;
    const std::size_t show_end = std::min(recording.size(), start + expected.size() + longest_dropout);
    std::size_t run = 0;
    for (std::size_t r = start; r <= show_end && dropouts.size() < allowed_dropouts; ++r) {
        if (r < show_end && std::abs(recording[r]) < 300) {
            ++run;
            continue;
        }
        // A tone's own zero crossings are far shorter than a millisecond.
        if (run >= samples_per_millisecond && run <= longest_dropout && r < show_end)
            dropouts.emplace_back(r - run, r);
        run = 0;
    }

    // Where each tone begins in the expected wave.
    std::vector<std::size_t> tone_begins;
    std::size_t offset = 0;
    for (const Tone& tone : tones) {
        tone_begins.push_back(offset);
        offset += tone.milliseconds * samples_per_millisecond;
    }
    auto tone_at = [&](std::size_t e) {
        return static_cast<std::size_t>(std::upper_bound(tone_begins.begin(), tone_begins.end(), e)
                                        - tone_begins.begin() - 1);
    };

    // Each recorded sample against the expected one, `shift` samples apart
    // (after a dropout the sound may go on up to a cycle off), summed by tone.
    std::vector<Correlation> sums(tones.size());
    std::size_t next_dropout = 0;
    long long shift = 0;
    std::size_t last_sample = start; // one past the last one compared
    for (std::size_t r = start; r < recording.size(); ++r) {
        if (next_dropout < dropouts.size() && r >= dropouts[next_dropout].first) {
            const std::size_t resume = dropouts[next_dropout++].second;
            // Where the sound goes on: the shift that best fits the 10 ms
            // after the dropout together with the next change of pitch (or
            // the show's end), as within one steady pitch a whole number of
            // its periods off fits as well; of shifts that fit as well, the
            // one nearest the last.
            const long long resumed = std::max(0LL, static_cast<long long>(resume - start) - shift);
            std::size_t next = tone_at(std::min(static_cast<std::size_t>(resumed), expected.size() - 1)) + 1;
            while (next < tones.size() && tones[next].hertz == tones[next - 1].hertz)
                ++next;
            const long long change = static_cast<long long>(start)
                                     + static_cast<long long>(next < tones.size() ? tone_begins[next] : expected.size())
                                     + shift;
            const long long around = reach + static_cast<long long>(10 * samples_per_millisecond);
            std::vector<std::pair<long long, double>> fits;
            for (long long candidate = std::max(-reach, shift - reach); candidate <= std::min(reach, shift + reach);
                 ++candidate) {
                Correlation sum;
                auto add = [&](long long from, long long to) {
                    for (long long r = std::max(from, 0LL); r < std::min(to, static_cast<long long>(recording.size()));
                         ++r) {
                        const long long e = r - static_cast<long long>(start) - candidate;
                        const bool in_show = e >= 0 && e < static_cast<long long>(expected.size());
                        sum.add(recording[static_cast<std::size_t>(r)],
                                in_show ? expected[static_cast<std::size_t>(e)] : 0.0f);
                    }
                };
                add(static_cast<long long>(resume), static_cast<long long>(resume + 10 * samples_per_millisecond));
                add(change - around, change + around);
                fits.emplace_back(candidate, sum.value());
            }
            double best = -2;
            for (const auto& fit : fits)
                best = std::max(best, fit.second);
            long long best_shift = shift;
            long long nearest = -1;
            for (const auto& [candidate, fit] : fits) {
                const long long distance = std::abs(candidate - shift);
                if (fit >= best - 0.001 && (nearest < 0 || distance < nearest)) {
                    nearest = distance;
                    best_shift = candidate;
                }
            }
            shift = best_shift;
            r = resume;
            if (r >= recording.size())
                break;
        }
        const long long e = static_cast<long long>(r - start) - shift;
        if (e < 0)
            continue;
        if (e >= static_cast<long long>(expected.size()))
            break;
        sums[tone_at(static_cast<std::size_t>(e))].add(recording[r], expected[static_cast<std::size_t>(e)]);
        last_sample = r + 1;
    }

    std::ostringstream after;
    for (std::size_t d = 0; d < dropouts.size(); ++d)
        after << (d == 0 ? " (after dropouts at " : ", ")
              << static_cast<double>(dropouts[d].first - start) / recording_rate << " s"
              << (d + 1 == dropouts.size() ? ")" : "");
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const std::size_t length = tones[i].milliseconds * samples_per_millisecond;
        std::ostringstream where;
        where << "tone " << i + 1 << " of " << tones.size() << " (" << tones[i].hertz << " Hz, "
              << tones[i].milliseconds << " ms), " << static_cast<double>(tone_begins[i]) / recording_rate
              << " s into the show";
        if (tone_begins[i] + length + start > recording.size() && last_sample == recording.size())
            return where.str() + ": the recording ends before it";
        const Correlation& tone = sums[i];
        // A tone all but lost in a dropout has nothing left to compare.
        const bool in_a_dropout = std::any_of(dropouts.begin(), dropouts.end(), [&](const auto& dropout) {
            const long long begins = static_cast<long long>(start + tone_begins[i]);
            return static_cast<long long>(dropout.first) < begins + static_cast<long long>(length) + reach
                   && static_cast<long long>(dropout.second) + reach > begins;
        });
        if (in_a_dropout && tone.count < samples_per_millisecond / 2)
            continue;
        const double fit = tone.value();
        if (fit < 0.9) {
            std::ostringstream fault;
            fault << where.str() << after.str() << ": does not sound as it should (correlation " << fit << ")";
            return fault.str();
        }
    }
    return "";
}

std::vector<std::pair<std::size_t, std::size_t>> audible_stretches(const std::vector<std::int16_t>& recording,
                                                                   std::size_t shortest_gap)
{
    const int audible = 300;
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t i = 0; i < recording.size(); ++i) {
        if (std::abs(static_cast<int>(recording[i])) <= audible)
            continue;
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
    const double two_pi = 6.283185307179586;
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
    for (unsigned phase = 0; phase < recording_rate; phase += hertz > 0 ? std::max(1u, recording_rate / 480) : 1) {
        std::vector<float> wave = wave_from(phase, probe);
        double fit = correlation(&recording[start], wave.data(), probe);
        if (fit > best_fit) {
            best_fit = fit;
            best_phase = phase;
        }
    }
    std::vector<float> wave = wave_from(best_phase, count);
    for (std::size_t at = 0; at + samples_per_millisecond <= count; at += samples_per_millisecond) {
        if (correlation(&recording[start + at], &wave[at], samples_per_millisecond) < 0.9)
            return at;
    }
    return count;
}

int peak(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count)
{
    int largest = 0;
    for (std::size_t i = start; i < std::min(start + count, recording.size()); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(recording[i])));
    return largest;
}

}  // namespace qx_test
