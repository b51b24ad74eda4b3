// When a show's sound was heard and its letters seen: a stamped recording
// (see stamped_recorder.cpp) against the moments its terminal received the
// melody's letters.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "pty_child.h"
#include "show_model.h"

namespace qx_test {

using SteadyTime = std::chrono::steady_clock::time_point;

// When each sample of a recording was heard, from the recorder's notes.
class RecordingTimes {
public:
    // Reads the notes at `path`; empty() if there are none.
    explicit RecordingTimes(const std::string& path);

    bool empty() const { return notes_.empty(); }
    // When recorded sample `index` was heard, on the steady clock: by the
    // latest note at or before it, so that a recorder that lost a stretch
    // stays right after it.
    SteadyTime heard_at(std::size_t index) const;
    // The recorded samples that begin a stretch: one for each cycle in
    // which the server handed the recorder its sink's sound.
    std::vector<std::size_t> stretch_starts() const;

private:
    struct Note {
        unsigned long long sample;
        long long heard_ns;
    };
    std::vector<Note> notes_;
};

// When each of the melody's letters reached the terminal, in order; empty if
// the terminal did not get them.
std::vector<SteadyTime> letter_arrivals(const PtyChild& terminal);

// For each melody tone of `tones`, when its letter reached the terminal
// (`arrivals`) less when the tone was heard in the recording at
// `recording_path`, by the recorder's notes at `times_path`, in
// milliseconds: negative for a letter seen before its tone. Empty, with
// `problem` saying why, where the recording has no notes or no show, or the
// terminal did not get the melody's letters.
std::vector<double> letter_offsets_ms(const std::vector<SteadyTime>& arrivals, const std::string& recording_path,
                                      const std::string& times_path, const std::vector<Tone>& tones,
                                      std::string& problem);

// The `fraction` quantile of the offsets' sizes (0.5: the median).
double quantile_of_size(std::vector<double> offsets, double fraction);

// The median of the offsets, with their sign.
double median(std::vector<double> values);

}  // namespace qx_test
