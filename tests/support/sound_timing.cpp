/*
 * Puts each melody letter's arrival and the hearing of its tone on one steady clock and takes the
 * difference. The recorder's notes give times for some samples; the others are counted from a note
 * at the recording rate. letter_offsets_ms joins these times with arrivals such as letter_arrivals
 * reads from the terminal, and median or quantile_of_size can reduce the offsets to one number.
 */
#include "sound_timing.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "sound_check.h"

namespace qx_test {

namespace {


long long sample_ns(std::size_t index)
{
    return static_cast<long long>(index) * 1000000000LL / recording_rate;
}

}  // namespace

RecordingTimes::RecordingTimes(const std::string& path)
{
    std::ifstream in(path);
    Note note;
    while (in >> note.sample >> note.heard_ns) {
        // Dropping a note that goes backwards keeps notes_ sorted, as the binary search in
        // heard_at needs. Of equal samples, the last one read wins there.
        if (notes_.empty() || note.sample >= notes_.back().sample)
            notes_.push_back(note);
    }
}

// Needs at least one note, so callers check empty() first. An index before the first note is
// counted back from that note.
SteadyTime RecordingTimes::heard_at(std::size_t index) const
{
    auto after = std::upper_bound(notes_.begin(), notes_.end(), static_cast<unsigned long long>(index),
                                  [](unsigned long long sample, const Note& note) { return sample < note.sample; });
    const Note& note = after == notes_.begin() ? notes_.front() : *(after - 1);
    const long long ns = note.heard_ns + sample_ns(index) - sample_ns(static_cast<std::size_t>(note.sample));
    return SteadyTime(std::chrono::nanoseconds(ns));
}

std::vector<std::size_t> RecordingTimes::stretch_starts() const
{
    std::vector<std::size_t> starts;
    for (const Note& note : notes_)
        starts.push_back(static_cast<std::size_t>(note.sample));
    return starts;
}

std::vector<SteadyTime> letter_arrivals(const PtyChild& terminal)
{
    const std::string& output = terminal.output();
    const std::string lead_in = "QX-Vuviderid starts playing..\r\nW";
    const std::size_t at = output.find(lead_in);
    // The length check keeps the indexing below within the output.
    if (at == std::string::npos || output.size() < at + lead_in.size() + melody_tones)
        return {};
    std::vector<SteadyTime> arrivals;
    for (std::size_t i = 0; i < melody_tones; ++i) {
        const std::size_t letter = at + lead_in.size() + i;
        if (output[letter] != 'e')
            return {};
        arrivals.push_back(terminal.arrival_of(letter));
    }
    return arrivals;
}

std::vector<double> letter_offsets_ms(const std::vector<SteadyTime>& arrivals, const std::string& recording_path,
                                      const std::string& times_path, const std::vector<Tone>& tones,
                                      std::string& problem)
{
    const RecordingTimes times(times_path);
    if (times.empty()) {
        problem = "the recorder noted no times";
        return {};
    }
    const long long start = find_show_start(read_samples(recording_path), expected_wave(tones));
    if (start < 0) {
        problem = "the show was not heard";
        return {};
    }
    if (arrivals.size() < melody_tones || tones.size() < melody_tones) {
        problem = "the terminal did not get the melody's letters";
        return {};
    }
    std::vector<double> offsets;
    std::size_t tone_begins = static_cast<std::size_t>(start);
    for (std::size_t i = 0; i < melody_tones; ++i) {
        const auto heard = times.heard_at(tone_begins);
        offsets.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - heard).count());
        // Tone starts are summed from the show's start, not searched for one by one: at 48000
        // samples a second, a 250 ms tone moves the next start on by 12000.
        tone_begins += tones[i].milliseconds * (recording_rate / 1000);
    }
    return offsets;
}

double quantile_of_size(std::vector<double> offsets, double fraction)
{
    if (offsets.empty())
        return 0;
    for (double& offset : offsets)
        offset = std::abs(offset);
    std::sort(offsets.begin(), offsets.end());
    // Nearest rank, counted from 1: five offsets at 0.5 give 2.5, rounded up to rank 3, index 2.
    // The clamp keeps fractions of 0 or above 1 within the list.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(offsets.size()))) ;
    return offsets[std::min(offsets.size() - 1, rank > 0 ? rank - 1 : 0)];
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace qx_test
