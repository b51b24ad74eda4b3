// The show's sequence, run in milliseconds with a recording platform: exact
// output, every tone request, and the order of letters, draws and tones.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/file_text.h"
#include "support/show_model.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

struct Recording {
    std::string output;
    std::vector<std::string> trace;
};

// Runs the recorded show in a fresh directory and reads both files only after the child has
// exited, since the recorder writes them as its stage is destroyed.
Recording record_show(const std::vector<std::string>& environment)
{
    std::string dir = make_temp_dir();
    ChildRun run;
    run.argv = {QX_RECORDED_BINARY};
    run.environment = environment;
    run.environment.push_back("QX_RECORD_TRACE=" + dir + "/trace");
    run.stdout_path = dir + "/out";
    const ChildExit result = run_child(run);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed run is noted here
    // and the caller still gets whatever was written.
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);

    Recording recording;
    recording.output = read_file(dir + "/out");
    std::istringstream lines(read_file(dir + "/trace"));
    for (std::string line; std::getline(lines, line);)
        recording.trace.push_back(line);
    return recording;
}

// The requests the show must make, in order, each with the number of bytes
// written before it.
std::vector<std::string> expected_trace(std::uint32_t seed)
{
    Show show = expected_show(seed);
    std::vector<int> draws = crt_draws(seed, 2 * melody_tones + clicks);
    std::vector<std::string> trace = {"seed " + std::to_string(seed)};
    std::size_t written = show.title.size();
    auto at = [&written] { return " @" + std::to_string(written); };
    trace.push_back("pause" + at());
    written += std::strlen(announcement_text);
    // One index runs through both loops: the melody takes two draws a tone, pitch then length, and
    // the noise goes on from 2 * melody_tones with one a click.
    std::size_t next = 0;
    for (std::size_t i = 0; i < melody_tones; ++i) {
        ++written; // the letter comes first
        trace.push_back("draw " + std::to_string(draws[next++]) + at());
        trace.push_back("draw " + std::to_string(draws[next++]) + at());
        const Tone& tone = show.tones[i];
        trace.push_back("tone " + std::to_string(tone.hertz) + " " + std::to_string(tone.milliseconds) + at());
    }
    written += std::strlen(credits_text);
    for (std::size_t i = 0; i < clicks; ++i) {
        trace.push_back("tone 1000 1" + at()); // the click comes first
        trace.push_back("draw " + std::to_string(draws[next++]) + at());
        // Counted after both notes: a click's tone and draw share one count, and the next click's
        // are one higher.
        ++written;
    }
    return trace;
}

}  // namespace

TEST(ShowSequence, FixedSeedGivesExactOutputTonesAndOrder)
{
    const std::uint32_t seed = 1765630000;
    Recording recording = record_show({"QX_RECORD_SEED=" + std::to_string(seed)});

    Show show = expected_show(seed);
    EXPECT_EQ(recording.output, show.title + show.after_pause);
    std::vector<std::string> expected = expected_trace(seed);
    // Equal sizes keep the indexing below within both vectors.
    ASSERT_EQ(recording.trace.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(recording.trace[i], expected[i]) << "request " << i;
}

TEST(ShowSequence, SeedIsTheStartTime)
{
    std::time_t before = std::time(nullptr);
    Recording recording = record_show({});
    std::time_t after = std::time(nullptr);

    ASSERT_FALSE(recording.trace.empty());
    // Skips the five characters of "seed ": "seed 1765630000" gives 1765630000.
    unsigned long seed = std::stoul(recording.trace[0].substr(5));
    EXPECT_GE(seed, static_cast<unsigned long>(before));
    EXPECT_LE(seed, static_cast<unsigned long>(after));
    // With both ends of the search the same, only the recorded seed can match, so the output must
    // really come from it.
    EXPECT_EQ(find_seed(recording.output, static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed)),
              static_cast<long long>(seed));
}

TEST(ShowSequence, EdgeDrawsGiveEdgePitchesLengthsAndCharacters)
{
    // Draw values at the ends of each remainder's range, where the show's
    // arithmetic would go wrong first.
    struct MelodyCase {
        int pitch_draw, length_draw;
        Tone tone;
    };
    // Pitch is draw % 3000 + 10 and length is draw % 100 + 10: 32767 leaves 2767 and 67, hence
    // 2777 Hz for 77 ms, while 3000 and 100 wrap round to the minimum.
    const MelodyCase melody[] = {
        {0, 0, {10, 10}},
        {2999, 99, {3009, 109}},
        {3000, 100, {10, 10}},
        {32767, 32767, {2777, 77}},
    };
    struct NoiseCase {
        int draw;
        char character;
    };
    // The character is draw % 100 + 1, so from 1 to 100: 9 gives 10, a line feed, and 32767 leaves
    // 67 and gives 68, 'D'.
    const NoiseCase noise[] = {
        {9, '\n'}, {6, '\a'}, {99, 'd'}, {0, '\x01'}, {32767, 'D'}, {26, '\x1b'},
    };

    // Fills every melody draw, so that the noise draws appended below land on the first clicks;
    // once the script runs out, the generator supplies the rest.
    std::vector<int> draws(2 * melody_tones, 1234);
    for (std::size_t i = 0; i < std::size(melody); ++i) {
        draws[2 * i] = melody[i].pitch_draw;
        draws[2 * i + 1] = melody[i].length_draw;
    }
    for (const NoiseCase& c : noise)
        draws.push_back(c.draw);
    std::string script;
    // A comma before the first value would hand the recorder an empty item, on which std::stoi
    // throws.
    for (int d : draws)
        script += (script.empty() ? "" : ",") + std::to_string(d);
    Recording recording = record_show({"QX_RECORD_DRAWS=" + script});

    std::vector<std::string> tones;
    // Drops the byte count, so "tone 3009 109 @N" is compared as "tone 3009 109".
    for (const std::string& line : recording.trace)
        if (line.compare(0, 5, "tone ") == 0)
            tones.push_back(line.substr(0, line.find(" @")));
    ASSERT_EQ(tones.size(), melody_tones + clicks);
    for (std::size_t i = 0; i < std::size(melody); ++i)
        EXPECT_EQ(tones[i], "tone " + std::to_string(melody[i].tone.hertz) + " "
                                + std::to_string(melody[i].tone.milliseconds));

    std::size_t noise_start = recording.output.find(credits_text);
    ASSERT_NE(noise_start, std::string::npos);
    noise_start += std::strlen(credits_text);
    for (std::size_t i = 0; i < std::size(noise); ++i)
        EXPECT_EQ(recording.output[noise_start + i], noise[i].character) << "noise draw " << noise[i].draw;
    EXPECT_EQ(recording.output.size() - noise_start, clicks);
}
