/*
 * Checks recorded samples against the wave worked out from a list of tones and reports what does
 * not fit as GoogleTest failures. A whole show is located by find_show_start; a recording that
 * begins partway through is placed by matching a stretch from its first audible sample on, near a
 * given hint. The checks on letters turn sample positions into steady-clock times through the
 * recorder's times file, so that terminal arrivals and tones can be compared.
 */
#include "heard_show.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

#include "sound_check.h"

namespace qx_test {

namespace {

// The division is a whole one, so tone starts added up from it stay exact only while
// recording_rate is a multiple of 1000.
constexpr std::size_t samples_per_millisecond = recording_rate / 1000;

}  // namespace

std::string nothing_audible_in(const std::vector<std::int16_t>& recording)
{
    return "nothing audible in " + std::to_string(recording.size()) + " recorded samples";
}

void expect_peak_near(int loudest, double dbfs)
{
    // 32768 is full scale for 16-bit samples: a peak of 10362 is 20 * log10(0.316), or -10 dBFS,
    // and for that level anything from about 9235 to 11626 passes. A peak of 0 gives minus
    // infinity and fails.
    EXPECT_NEAR(20 * std::log10(loudest / 32768.0), dbfs, 1.0) << "peak " << loudest;
}

void expect_show_heard(const std::vector<std::int16_t>& recording, const std::vector<Tone>& tones,
                       const ShowSound& sound)
{
    const std::vector<float> wave = expected_wave(tones);
    const long long start = find_show_start(recording, wave);
    // ASSERT_NE leaves the function here, so the casts to an unsigned position below never see -1.
    ASSERT_NE(start, -1) << nothing_audible_in(recording);
    EXPECT_EQ(first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave), "");
    expect_peak_near(peak(recording, static_cast<std::size_t>(start), wave.size()), sound.peak_dbfs);
    const std::size_t end = static_cast<std::size_t>(start) + wave.size();
    // Skips the samples in which the last tone may still ring, then wants the next 100 ms below
    // audible_level; sound after that stretch is not looked at.
    EXPECT_LT(peak(recording, end + sound.ringing_samples, 100 * recording_rate / 1000), audible_level);
}

RestOfShow expect_rest_of_show_heard(const std::vector<std::int16_t>& recording, const std::vector<Tone>& tones,
                                     long long hint)
{
    RestOfShow rest;
    const std::vector<float> wave = expected_wave(tones);
    const auto onset = static_cast<std::size_t>(
        std::find_if(recording.begin(), recording.end(),
                     [](std::int16_t s) { return std::abs(static_cast<int>(s)) > audible_level; })
        - recording.begin());
    if (onset == recording.size()) {
        ADD_FAILURE() << nothing_audible_in(recording);
        return rest;
    }
    // Long enough to take in several of the melody's tones: within one tone
    // every period of its wave fits as well as the next.
    const std::size_t window = 300 * samples_per_millisecond;
    // The result is how far into the show's wave the first audible sample lies. The hint keeps the
    // search to 100 ms around it, so a similar passage elsewhere in the melody is not taken for
    // it.
    const long long at = find_in_show(recording, onset, window, wave, hint, 100 * samples_per_millisecond);
    if (at < 0) {
        ADD_FAILURE() << "the sound heard is nowhere near where the show was";
        return rest;
    }
    // The first tone that begins after the sound came back.
    std::size_t begins = 0;
    // With tones of 200 ms and the sound back 250 ms into the show, begins goes 0, 200, 400 ms and
    // stops at the third tone, which starts 150 ms after the onset. A tone starting exactly at the
    // onset counts as whole.
    while (rest.first_tone < tones.size() && begins < static_cast<std::size_t>(at)) {
        begins += tones[rest.first_tone].milliseconds * samples_per_millisecond;
        ++rest.first_tone;
    }
    rest.begins = onset + (begins - static_cast<std::size_t>(at));
    const std::vector<Tone> rest_of_tones(tones.begin() + static_cast<std::ptrdiff_t>(rest.first_tone), tones.end());
    // Tones and wave are cut at the same point, since first_wrong_tone gets both counted from
    // rest.begins.
    const std::vector<float> rest_of_wave(wave.begin() + static_cast<std::ptrdiff_t>(begins), wave.end());
    EXPECT_EQ(first_wrong_tone(recording, rest.begins, rest_of_tones, rest_of_wave), "")
        << "counting from tone " << rest.first_tone + 1 << ", the first heard whole";
    return rest;
}

void expect_sound_back_in_step(const SinkRecorder& before, const SinkRecorder& after, SteadyTime back,
                               const std::vector<Tone>& tones, const std::vector<SteadyTime>& arrivals)
{
    // Where the show was when the sound came back, by the times the two
    // recordings were heard at.
    const long long start = find_show_start(read_samples(before.path()), expected_wave(tones));
    ASSERT_GE(start, 0) << "the show was not heard before the server went away";
    const SteadyTime show_heard = RecordingTimes(before.times_path()).heard_at(static_cast<std::size_t>(start));
    const std::vector<std::int16_t> rest = read_samples(after.path());
    const RecordingTimes times(after.times_path());
    ASSERT_FALSE(times.empty()) << "the recorder noted no times";
    const auto onset = static_cast<std::size_t>(
        std::find_if(rest.begin(), rest.end(), [](std::int16_t s) { return std::abs(static_cast<int>(s)) > audible_level; })
        - rest.begin());
    ASSERT_LT(onset, rest.size()) << "the sound did not come back";
    const double back_after = std::chrono::duration<double>(times.heard_at(onset) - back).count();
    std::cout << "sound back " << back_after << " s after the server\n";
    EXPECT_LE(back_after, 1.0) << "the sound came back late";
    // Multiplying before dividing keeps the fraction of a second: 2.5 s at 48000 samples a second
    // is 2500000 * 48000 / 1000000 = 120000 samples into the show.
    const long long hint = std::chrono::duration_cast<std::chrono::microseconds>(times.heard_at(onset) - show_heard).count()
                           * static_cast<long long>(recording_rate) / 1000000;
    const RestOfShow heard = expect_rest_of_show_heard(rest, tones, hint);

    // Each letter from a second after the sound came back against its tone.
    ASSERT_EQ(arrivals.size(), melody_tones) << "the terminal did not get the melody's letters";
    std::vector<double> offsets;
    std::size_t begins = heard.begins;
    for (std::size_t i = heard.first_tone; i < melody_tones; ++i) {
        const SteadyTime tone_heard = times.heard_at(begins);
        if (tone_heard > times.heard_at(onset) + std::chrono::seconds(1))
            offsets.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - tone_heard).count());
        // Moves on for skipped tones too, so that begins stays the start of tone i in the
        // recording.
        begins += tones[i].milliseconds * samples_per_millisecond;
    }
    ASSERT_GE(offsets.size(), 10u) << "too few of the melody's tones after the sound came back";
    std::cout << "letter to tone after the return: median " << median(offsets) << " ms\n";
    EXPECT_LE(std::abs(median(offsets)), 10.0) << "the letters are not with their tones after the return";
}

std::vector<double> letters_after_their_tones(const std::vector<SteadyTime>& arrivals, const SinkRecorder& recorder,
                                              std::uint32_t seed)
{
    std::string problem;
    const std::vector<double> offsets =
        letter_offsets_ms(arrivals, recorder.path(), recorder.times_path(), expected_show(seed).tones, problem);
    if (offsets.empty())
        ADD_FAILURE() << problem;
    return offsets;
}

void expect_letters_with_their_tones(const std::vector<SteadyTime>& arrivals, const SinkRecorder& recorder,
                                     std::uint32_t seed)
{
    const std::vector<double> offsets = letters_after_their_tones(arrivals, recorder, seed);
    if (offsets.empty())
        return;
    std::ostringstream all;
    for (double offset : offsets)
        all << " " << std::lround(offset);
    // Sizes are judged here without their sign: offsets split evenly between -30 and 30 ms can
    // have a signed median near 0, yet their typical size is 30, which fails the 20 ms limit.
    const double typical = quantile_of_size(offsets, 0.5);
    const double most = quantile_of_size(offsets, 0.9);
    std::cout << "letter to tone: median " << median(offsets) << " ms, |median| " << typical << " ms, 90th percentile "
              << most << " ms\n";
    EXPECT_LE(typical, 20.0) << "letters against their tones, in ms:" << all.str();
    EXPECT_LE(most, 35.0) << "letters against their tones, in ms:" << all.str();
}

}  // namespace qx_test
