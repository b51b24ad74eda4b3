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

namespace {

using Stretch = std::pair<std::size_t, std::size_t>; // [begin, end) of the recording

// Up to `most` silences of the recording in [from, to) as long as a sound
// server's dropout: longer than a tone's own zero crossings, which are far
// shorter than a millisecond, and no longer than a graph's cycle.
std::vector<Stretch> find_dropouts(const std::vector<std::int16_t>& recording, std::size_t from, std::size_t to,
                                   std::size_t most)
{
    std::vector<Stretch> dropouts;
    std::size_t run = 0;
    for (std::size_t r = from; r < to && dropouts.size() < most; ++r) {
        if (std::abs(recording[r]) < 300) {
            ++run;
            continue;
        }
        if (run >= samples_per_millisecond && run <= longest_dropout)
            dropouts.emplace_back(r - run, r);
        run = 0;
    }
    return dropouts;
}

// A recording against the show's expected wave: recorded sample r against
// expected sample r - start - shift.
class Alignment {
public:
    Alignment(const std::vector<std::int16_t>& recording, std::size_t start, const std::vector<Tone>& tones,
              const std::vector<float>& expected)
        : recording_(recording), start_(start), tones_(tones), expected_(expected)
    {
        std::size_t offset = 0;
        for (const Tone& tone : tones) {
            tone_begins_.push_back(offset);
            offset += tone.milliseconds * samples_per_millisecond;
        }
    }

    // Where tone `i` begins in the expected wave.
    std::size_t tone_begin(std::size_t i) const { return tone_begins_[i]; }

    // The tone that expected sample `e` belongs to.
    std::size_t tone_at(std::size_t e) const
    {
        return static_cast<std::size_t>(std::upper_bound(tone_begins_.begin(), tone_begins_.end(), e)
                                        - tone_begins_.begin() - 1);
    }

    // Where the sound goes on after a dropout that ends at `resume`, `shift`
    // before it: the shift that best fits the 10 ms after the dropout
    // together with the next change of pitch (or the show's end), as within
    // one steady pitch a whole number of its periods off fits as well; of
    // shifts that fit as well, the one nearest `shift`.
    long long shift_after(std::size_t resume, long long shift) const
    {
        const long long reach = static_cast<long long>(longest_dropout);
        const long long resumed = std::max(0LL, static_cast<long long>(resume - start_) - shift);
        std::size_t next = tone_at(std::min(static_cast<std::size_t>(resumed), expected_.size() - 1)) + 1;
        while (next < tones_.size() && tones_[next].hertz == tones_[next - 1].hertz)
            ++next;
        const long long change = static_cast<long long>(start_)
                                 + static_cast<long long>(next < tones_.size() ? tone_begins_[next] : expected_.size())
                                 + shift;
        const long long around = reach + static_cast<long long>(10 * samples_per_millisecond);
        const long long after = static_cast<long long>(resume);

        std::vector<std::pair<long long, double>> fits;
        double best = -2;
        for (long long candidate = std::max(-reach, shift - reach); candidate <= std::min(reach, shift + reach);
             ++candidate) {
            Correlation sum;
            add(sum, after, after + static_cast<long long>(10 * samples_per_millisecond), candidate);
            add(sum, change - around, change + around, candidate);
            fits.emplace_back(candidate, sum.value());
            best = std::max(best, sum.value());
        }
        long long nearest = shift;
        long long distance = -1;
        for (const auto& [candidate, fit] : fits) {
            if (fit >= best - 0.001 && (distance < 0 || std::abs(candidate - shift) < distance)) {
                nearest = candidate;
                distance = std::abs(candidate - shift);
            }
        }
        return nearest;
    }

private:
    // Recorded samples [from, to) against the expected ones `shift` apart,
    // silence outside the show.
    void add(Correlation& sum, long long from, long long to, long long shift) const
    {
        const long long end = std::min(to, static_cast<long long>(recording_.size()));
        for (long long r = std::max(from, 0LL); r < end; ++r) {
            const long long e = r - static_cast<long long>(start_) - shift;
            const bool in_show = e >= 0 && e < static_cast<long long>(expected_.size());
            sum.add(recording_[static_cast<std::size_t>(r)], in_show ? expected_[static_cast<std::size_t>(e)] : 0.0f);
        }
    }

    const std::vector<std::int16_t>& recording_;
    std::size_t start_;
    const std::vector<Tone>& tones_;
    const std::vector<float>& expected_;
    std::vector<std::size_t> tone_begins_;
};

}  // namespace

std::string first_wrong_tone(const std::vector<std::int16_t>& recording, std::size_t start,
                             const std::vector<Tone>& tones, const std::vector<float>& expected,
                             std::size_t allowed_dropouts)
{
    const long long reach = static_cast<long long>(longest_dropout);
    const std::vector<Stretch> dropouts = find_dropouts(
        recording, start, std::min(recording.size(), start + expected.size() + longest_dropout), allowed_dropouts);
    const Alignment alignment(recording, start, tones, expected);

    // Each recorded sample against the expected one, `shift` samples apart
    // (after a dropout the sound may go on up to a cycle off), summed by tone.
    std::vector<Correlation> sums(tones.size());
    std::size_t next_dropout = 0;
    long long shift = 0;
    std::size_t last_sample = start; // one past the last one compared
    for (std::size_t r = start; r < recording.size(); ++r) {
        if (next_dropout < dropouts.size() && r >= dropouts[next_dropout].first) {
            r = dropouts[next_dropout++].second;
            shift = alignment.shift_after(r, shift);
            if (r >= recording.size())
                break;
        }
        const long long e = static_cast<long long>(r - start) - shift;
        if (e < 0)
            continue;
        if (e >= static_cast<long long>(expected.size()))
            break;
        sums[alignment.tone_at(static_cast<std::size_t>(e))].add(recording[r], expected[static_cast<std::size_t>(e)]);
        last_sample = r + 1;
    }

    std::ostringstream after;
    for (std::size_t d = 0; d < dropouts.size(); ++d)
        after << (d == 0 ? " (after dropouts at " : ", ")
              << static_cast<double>(dropouts[d].first - start) / recording_rate << " s"
              << (d + 1 == dropouts.size() ? ")" : "");
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const std::size_t begins = alignment.tone_begin(i);
        const std::size_t length = tones[i].milliseconds * samples_per_millisecond;
        std::ostringstream where;
        where << "tone " << i + 1 << " of " << tones.size() << " (" << tones[i].hertz << " Hz, "
              << tones[i].milliseconds << " ms), " << static_cast<double>(begins) / recording_rate
              << " s into the show";
        if (begins + length + start > recording.size() && last_sample == recording.size())
            return where.str() + ": the recording ends before it";
        const Correlation& tone = sums[i];
        // A tone all but lost in a dropout has nothing left to compare.
        const bool in_a_dropout = std::any_of(dropouts.begin(), dropouts.end(), [&](const Stretch& dropout) {
            const long long at = static_cast<long long>(start + begins);
            return static_cast<long long>(dropout.first) < at + static_cast<long long>(length) + reach
                   && static_cast<long long>(dropout.second) + reach > at;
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
