// The show's sound in a recording, checked with GoogleTest as the native
// sound tests and the browser tests both check it; and the letters against
// it, as the native programs' tests check them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "show_model.h"
#include "sound_server.h"
#include "sound_timing.h"

namespace qx_test {

// "nothing audible in N recorded samples": why no show was found in
// `recording`.
std::string nothing_audible_in(const std::vector<std::int16_t>& recording);

// Checks that `loudest`, a recording's peak, is within 1 dB of `dbfs`.
void expect_peak_near(int loudest, double dbfs);

// How the show must sound besides having every tone in place.
struct ShowSound {
    double peak_dbfs = -10.0;        // its peak, within 1 dB: far from clipping
    std::size_t ringing_samples = 0; // after the last tone, before 100 ms of silence
};

// The show of `tones` in `recording`: found (a fatal failure if not), every
// tone in place (first_wrong_tone), at its level, and nothing heard after
// it.
void expect_show_heard(const std::vector<std::int16_t>& recording, const std::vector<Tone>& tones,
                       const ShowSound& sound);

// The rest of a show that a recording holds from somewhere in its middle on
// (its server came back): the first tone it holds whole, and where that
// tone begins in the recording.
struct RestOfShow {
    std::size_t first_tone = 0;
    std::size_t begins = 0;
};

// Finds the show of `tones` in `recording` where its sound is first heard,
// by content, within a tenth of a second of `hint` samples into the show
// (as the recordings' times put it), and checks every whole tone from there
// to the end in place. A fatal failure if nothing is heard or fits.
RestOfShow expect_rest_of_show_heard(const std::vector<std::int16_t>& recording, const std::vector<Tone>& tones,
                                     long long hint);

// The sound of a show of `tones` whose server went away and came back at
// `back`: `before` recorded it until then, `after` from then on, and the
// melody's letters reached the terminal at `arrivals`. The sound is back
// within a second of the server, every whole tone from its return on is in
// place, and the letters from a second after it are with their tones
// (median within 10 ms).
void expect_sound_back_in_step(const SinkRecorder& before, const SinkRecorder& after, SteadyTime back,
                               const std::vector<Tone>& tones, const std::vector<SteadyTime>& arrivals);

// For each letter of `seed`'s melody, which reached the terminal at
// `arrivals`, how long after its tone was heard in `recorder`'s recording,
// in ms; none, with the failure noted, where the recording or the terminal
// does not hold them.
std::vector<double> letters_after_their_tones(const std::vector<SteadyTime>& arrivals, const SinkRecorder& recorder,
                                              std::uint32_t seed);

// Each letter of the melody reaches the terminal as its tone is heard.
void expect_letters_with_their_tones(const std::vector<SteadyTime>& arrivals, const SinkRecorder& recorder,
                                     std::uint32_t seed);

}  // namespace qx_test
