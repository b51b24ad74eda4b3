// The web page's show in headless Chromium, started as a user starts it,
// with its sound played through a private sound server of the test's own
// and recorded at the sink: the terminal shows the show of the second in
// which the page started, glyphs and all; every tone is heard in place and
// the clicks without a gap; the page says the show has ended once its last
// character is shown, as long after the key as its tones last; and nothing
// is loaded from anywhere but the page's own folder.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/show_model.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/terminal_lines.h"
#include "support/terminal_screen.h"

using namespace qx_test;

namespace {

const char kPrompt[] = "Press any key to continue . . . ";
constexpr std::size_t kColumns = 80;
// The longest the page waits for the browser's audio to start, and a
// moment more until its first tone is heard.
constexpr double kAudioStartWaitSeconds = 2.5 + 0.5;

// What the browser driver saw (see web/show_in_browser.js).
struct BrowserRun {
    std::map<std::string, std::string> result;
    std::vector<std::string> lines;
    std::string console;
    std::string problem; // the driver's complaint, if it failed

    double number(const std::string& name) const
    {
        auto found = result.find(name);
        return found == result.end() ? -1 : std::stod(found->second);
    }
    std::string text(const std::string& name) const
    {
        auto found = result.find(name);
        return found == result.end() ? "" : found->second;
    }
};

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Plays the page in Chromium through `pulse_server`, started with a key or
// a tap; with `stop_after` > 0, the browser is closed that many seconds
// after it.
BrowserRun play_in_browser(const std::string& dir, const std::string& pulse_server, const std::string& gesture,
                           int stop_after = 0)
{
    const std::string out = dir + "/browser";
    ChildRun run;
    run.argv = {QX_NODE, QX_WEB_DRIVER, "--page", QX_WEB_PAGE, "--out", out, "--gesture", gesture,
                "--browser", QX_CHROMIUM};
    if (stop_after > 0) {
        run.argv.push_back("--stop-after");
        run.argv.push_back(std::to_string(stop_after));
    }
    run.environment = {"PULSE_SERVER=" + pulse_server, std::string("NODE_PATH=") + QX_WEB_NODE_MODULES};
    run.stdout_path = dir + "/driver.out";
    run.stderr_path = dir + "/driver.err";
    ChildResult finished = run_child(run);

    BrowserRun browser;
    if (!WIFEXITED(finished.status) || WEXITSTATUS(finished.status) != 0)
        browser.problem = "the browser driver failed (status " + std::to_string(finished.status)
                          + "): " + read_file(run.stderr_path);
    for (const std::string& line : read_lines(out + "/result.txt")) {
        std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            browser.result[line.substr(0, equals)] = line.substr(equals + 1);
    }
    browser.lines = read_lines(out + "/screen.txt");
    while (!browser.lines.empty() && browser.lines.back() == "|")
        browser.lines.pop_back();
    browser.console = read_file(out + "/console.txt");
    return browser;
}

// The terminal's lines for the whole show of `seed`, as the page shows it.
std::vector<std::string> expected_lines(std::uint32_t seed)
{
    Show show = expected_show(seed);
    return terminal_lines(as_on_terminal(show.title + kPrompt + "\n" + show.after_pause, ScreenCharset::Utf8),
                          kColumns);
}

// The seed among those the page may have started with whose show the
// terminal holds, or -1; `difference` tells where the first candidate's
// lines differ.
long long seed_on_screen(const BrowserRun& browser, std::string& difference)
{
    const auto first = static_cast<std::uint32_t>(browser.number("seed_first"));
    const auto last = static_cast<std::uint32_t>(browser.number("seed_last"));
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        if (browser.lines == expected_lines(seed))
            return seed;
    }
    std::vector<std::string> expected = expected_lines(first);
    std::ostringstream where;
    for (std::size_t i = 0; i < std::max(expected.size(), browser.lines.size()); ++i) {
        std::string want = i < expected.size() ? expected[i] : "(no line)";
        std::string got = i < browser.lines.size() ? browser.lines[i] : "(no line)";
        if (want != got) {
            where << "line " << i + 1 << " of " << browser.lines.size() << " is\n  " << got << "\nnot\n  " << want;
            break;
        }
    }
    difference = where.str();
    return -1;
}

class QxWebShow : public testing::TestWithParam<SoundServerKind> {};

TEST_P(QxWebShow, AKeyStartsTheShowOfItsSecondHeardToneByToneAndEndedInTime)
{
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam(), dir + "/server");
    SinkRecorder recorder(server, dir + "/recording");
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    BrowserRun browser = play_in_browser(dir, server.address(), "key");
    recorder.stop();
    ASSERT_EQ(browser.problem, "") << browser.console;
    SCOPED_TRACE("what the browser did and heard is in " + dir);

    EXPECT_EQ(browser.text("state"), "ended");
    EXPECT_EQ(browser.text("note"), "The show has ended.");
    EXPECT_EQ(browser.text("outside_requests"), "");
    EXPECT_EQ(browser.text("failed_requests"), "");
    EXPECT_EQ(browser.console.find("qx: no sound output"), std::string::npos) << browser.console;
    EXPECT_EQ(browser.console.find("pageerror"), std::string::npos) << browser.console;

    std::string difference;
    const long long seed = seed_on_screen(browser, difference);
    ASSERT_NE(seed, -1) << "the terminal holds no show of the seconds in which the page started: " << difference;

    const std::vector<Tone> tones = expected_show(static_cast<std::uint32_t>(seed)).tones;
    const std::vector<float> wave = expected_wave(tones);
    const std::vector<std::int16_t> recording = read_samples(dir + "/recording");
    const long long start = find_show_start(recording, wave);
    ASSERT_NE(start, -1) << "nothing audible in " << recording.size() << " recorded samples";
    EXPECT_EQ(first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave), "");
    // About -10 dBFS, as natively. The browser plays in stereo, and the test
    // server's mono sink hears the two channels mixed: PulseAudio averages
    // them, PipeWire adds them 3 dB down.
    const double mix_db = GetParam() == SoundServerKind::PipeWire ? 3.0 : 0.0;
    const int loudest = peak(recording, static_cast<std::size_t>(start), wave.size());
    EXPECT_NEAR(20 * std::log10(loudest / 32768.0), -10.0 + mix_db, 1.0) << "peak " << loudest;
    // Nothing after the last click, but for the browser's resampling, which
    // rings for a fraction of a millisecond.
    const std::size_t end = static_cast<std::size_t>(start) + wave.size();
    EXPECT_LT(peak(recording, end + recording_rate / 1000, 100 * recording_rate / 1000), 300);

    // The show begins once the browser's audio runs, which a page may start
    // only at the key; from its first text and tone to its last character
    // it lasts as long as its tones.
    EXPECT_LE(browser.number("key_to_show_seconds"), kAudioStartWaitSeconds);
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    EXPECT_NEAR(browser.number("show_to_end_seconds"), requested, requested * 0.01);
}

INSTANTIATE_TEST_SUITE_P(On, QxWebShow, testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                         [](const testing::TestParamInfo<SoundServerKind>& info) { return name(info.param); });

// On a phone there is no key: a tap on the console starts the show, and is
// the gesture that lets the page play sound.
TEST(QxWebStart, ATapStartsTheShowWithItsSound)
{
    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
    SinkRecorder recorder(server, dir + "/recording");
    BrowserRun browser = play_in_browser(dir, server.address(), "tap", 5);
    recorder.stop();
    ASSERT_EQ(browser.problem, "") << browser.console;
    SCOPED_TRACE("what the browser did and heard is in " + dir);
    EXPECT_EQ(browser.text("state"), "show");

    // Every melody lasts two seconds or more: its first second is heard,
    // tone by tone, for one of the seconds the page may have started in.
    const std::vector<std::int16_t> recording = read_samples(dir + "/recording");
    const auto first = static_cast<std::uint32_t>(browser.number("seed_first"));
    const auto last = static_cast<std::uint32_t>(browser.number("seed_last"));
    std::string heard = "not a second's melody";
    for (std::uint32_t seed = first; seed <= last && !heard.empty(); ++seed) {
        std::vector<Tone> tones;
        unsigned milliseconds = 0;
        for (const Tone& tone : expected_show(seed).tones) {
            if (milliseconds + tone.milliseconds > 1000)
                break;
            tones.push_back(tone);
            milliseconds += tone.milliseconds;
        }
        const std::vector<float> wave = expected_wave(tones);
        const long long start = find_show_start(recording, wave);
        ASSERT_NE(start, -1) << "nothing audible in " << recording.size() << " recorded samples";
        heard = first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave);
    }
    EXPECT_EQ(heard, "");
}

}  // namespace
