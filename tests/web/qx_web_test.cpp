// The web page's show in headless Chromium and Firefox and in WebKit's
// MiniBrowser, started as a user starts it, with its sound played through a
// private sound server of the test's own and recorded at the sink: the
// terminal shows the show of the second in which the page started, glyphs
// and all; every tone is heard in place and the clicks without a gap; the
// show begins soon after the key and lasts, from its first text to its last
// character, as long as its tones; the page then says it has ended; nothing
// is loaded from anywhere but the page's own folder; and the console fits
// the window, on a desk or a phone. After one visit the page plays without
// a network. In Firefox the show is heard tone by tone through its first
// second (see QxWebShowInFirefox).
#include <gtest/gtest.h>

#include "support/browser_show.h"
#include "support/heard_show.h"
#include "support/show_model.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/sound_timing.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

// How soon after the key the show begins, at the latest: once the browser
// has opened its audio output (the page waits qx::sound_start_wait for that at most) and
// the sound server plays the new stream (PulseAudio's idle null sink takes
// up to about two seconds).
constexpr double show_start_seconds = 4.0;

// The console's 80 columns and 25 rows in the window, with nothing to
// scroll sideways or down.
void expect_console_fits(const BrowserShow& browser)
{
    EXPECT_EQ(browser.number("columns"), 80);
    EXPECT_EQ(browser.number("rows"), 25);
    const double width = browser.number("window_width");
    const double height = browser.number("window_height");
    EXPECT_GE(browser.number("console_left"), 0);
    EXPECT_GE(browser.number("console_top"), 0);
    EXPECT_LE(browser.number("console_right"), width);
    EXPECT_LE(browser.number("console_bottom"), height);
    EXPECT_LE(browser.number("page_width"), width) << "the page scrolls sideways";
    EXPECT_LE(browser.number("page_height"), height) << "the page scrolls down";
}

// Whether the first second of the melody of one of the seconds the page may
// have started in is heard tone by tone: "" if so, else what is wrong.
// Every melody lasts two seconds or more.
std::string first_second_heard(const BrowserShow& browser, const std::vector<std::int16_t>& recording)
{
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
        if (start == -1)
            return nothing_audible_in(recording);
        heard = first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave);
    }
    return heard;
}

// The recording less the cycles in which the server had nothing of
// Firefox's stream to play: runs of exact zeros from the start of one of the
// recorder's stretches to the start of a later one, a server cycle or more.
// Firefox fills its stream from threads that a desktop's RealtimeKit runs
// with real-time priority; without it, a busy machine now and then leaves a
// server cycle without Firefox's sound, whatever the page plays. The page's sound then follows on as late as the cycles
// missed, and is checked as it follows on. `taken_out` counts them.
std::vector<std::int16_t> without_empty_cycles(const std::vector<std::int16_t>& recording,
                                               const RecordingTimes& times, std::size_t& taken_out)
{
    const std::vector<std::size_t> starts = times.stretch_starts();
    std::vector<std::int16_t> kept;
    std::size_t copied = 0;
    taken_out = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t from = starts[i];
        if (from < copied || from >= recording.size())
            continue;
        std::size_t to = from;
        while (to < recording.size() && recording[to] == 0)
            ++to;
        // The last stretch start within the zeros.
        std::size_t end = from;
        for (std::size_t j = i + 1; j < starts.size() && starts[j] <= to; ++j)
            end = starts[j];
        // Only inside the sound: not the silence before and after it.
        if (end == from || from == 0 || recording[from - 1] == 0 || to == recording.size())
            continue;
        kept.insert(kept.end(), recording.begin() + static_cast<std::ptrdiff_t>(copied),
                    recording.begin() + static_cast<std::ptrdiff_t>(from));
        copied = end;
        ++taken_out;
    }
    kept.insert(kept.end(), recording.begin() + static_cast<std::ptrdiff_t>(copied), recording.end());
    return kept;
}

// The page says the show has ended, it loaded nothing from outside its own
// folder, and it played with sound.
void expect_ended_with_sound(const BrowserShow& browser)
{
    EXPECT_EQ(browser.text("state"), "ended");
    EXPECT_EQ(browser.text("note"), "The show has ended.");
    EXPECT_EQ(browser.text("outside_requests"), "");
    EXPECT_EQ(browser.console.find("qx: no sound output"), std::string::npos) << browser.console;
}

struct WebShow {
    const char* name;
    Browser browser;
    SoundServerKind kind;
    bool offline; // played again with the network gone, after a first visit
};

void PrintTo(const WebShow& show, std::ostream* os)
{
    *os << show.name;
}

class QxWebShow : public testing::TestWithParam<WebShow> {};

TEST_P(QxWebShow, AKeyStartsTheShowOfItsSecondHeardToneByToneAndEndedInTime)
{
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam().kind, dir + "/server");
    SinkRecorder recorder(server, dir + "/recording");
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    BrowserShowRun run;
    run.browser = GetParam().browser;
    run.offline = GetParam().offline;
    BrowserShow browser = play_in_browser(dir, server.address(), run);
    recorder.stop();
    ASSERT_EQ(browser.problem, "") << browser.console;
    SCOPED_TRACE("what the browser did and heard is in " + dir);

    expect_ended_with_sound(browser);
    EXPECT_EQ(browser.text("failed_requests"), "");
    EXPECT_EQ(browser.console.find("pageerror"), std::string::npos) << browser.console;

    std::string difference;
    const long long seed = seed_on_screen(browser, difference);
    ASSERT_NE(seed, -1) << "the terminal holds no show of the seconds in which the page started: " << difference;

    ShowSound sound;
    // About -10 dBFS, as natively. The browser plays in stereo, and the test
    // server's mono sink hears the two channels mixed: PulseAudio averages
    // them, PipeWire adds them 3 dB down.
    const double mix_db = GetParam().kind == SoundServerKind::PipeWire ? 3.0 : 0.0;
    sound.peak_dbfs = -10.0 + mix_db;
    // Nothing after the last click, but for the browser's resampling, which
    // rings for a fraction of a millisecond.
    sound.ringing_samples = recording_rate / 1000;
    ASSERT_NO_FATAL_FAILURE(expect_show_heard(read_samples(dir + "/recording"),
                                              expected_show(static_cast<std::uint32_t>(seed)).tones, sound));

    // The show begins once the browser's audio runs, which a page may start
    // only at the key; from its first text and tone to its last character
    // it lasts as long as its tones.
    EXPECT_LE(browser.number("key_to_show_seconds"), show_start_seconds);
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    EXPECT_NEAR(browser.number("show_to_end_seconds"), requested, requested * 0.01);

    // In a window on a desk the console grows with the window, as a console
    // window does: well past the 80 columns' narrowest.
    expect_console_fits(browser);
    const double console_width = browser.number("console_right") - browser.number("console_left");
    EXPECT_GE(console_width, browser.number("window_width") / 2) << "the console keeps to a corner";
}

INSTANTIATE_TEST_SUITE_P(
    On, QxWebShow,
    testing::Values(WebShow{"ChromiumOnPulseAudio", Browser::Chromium, SoundServerKind::PulseAudio, false},
                    WebShow{"ChromiumOnPipeWire", Browser::Chromium, SoundServerKind::PipeWire, false},
                    // Installed by the first visit, it needs no network.
                    WebShow{"ChromiumOfflineAfterAVisit", Browser::Chromium, SoundServerKind::PulseAudio, true},
                    WebShow{"WebKitOnPulseAudio", Browser::WebKit, SoundServerKind::PulseAudio, false},
                    WebShow{"WebKitOfflineAfterAVisit", Browser::WebKit, SoundServerKind::PulseAudio, true}),
    [](const testing::TestParamInfo<WebShow>& info) { return std::string(info.param.name); });

// On a phone there is no key: a tap on the console starts the show, and is
// the gesture that lets the page play sound. Its 80 columns fit the phone's
// screen: in Chromium's emulation of one (390 x 844 CSS pixels, at three
// device pixels to one, with touch), and in WebKit in a window as narrow as
// MiniBrowser's goes, at three device pixels to one, clicked, as WebKit's
// MiniBrowser has no touch screen.
struct ConsoleGesture {
    const char* name;
    Browser browser;
    const char* viewport; // as BrowserShowRun takes it
    int width;            // its CSS pixels
};

void PrintTo(const ConsoleGesture& gesture, std::ostream* os)
{
    *os << gesture.name;
}

class QxWebStart : public testing::TestWithParam<ConsoleGesture> {};

TEST_P(QxWebStart, AGestureOnTheConsoleStartsTheShowWithItsSound)
{
    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
    SinkRecorder recorder(server, dir + "/recording");
    BrowserShowRun run;
    run.browser = GetParam().browser;
    run.gesture = "tap";
    run.stop_after = 5;
    run.viewport = GetParam().viewport;
    BrowserShow browser = play_in_browser(dir, server.address(), run);
    recorder.stop();
    ASSERT_EQ(browser.problem, "") << browser.console;
    SCOPED_TRACE("what the browser did and heard is in " + dir);
    EXPECT_EQ(browser.text("state"), "show");
    EXPECT_EQ(browser.number("window_width"), GetParam().width);
    expect_console_fits(browser);

    EXPECT_EQ(first_second_heard(browser, read_samples(dir + "/recording")), "");
}

INSTANTIATE_TEST_SUITE_P(
    By, QxWebStart,
    testing::Values(ConsoleGesture{"ATapOnAPhoneInChromium", Browser::Chromium, "390x844x3,touch", 390},
                    ConsoleGesture{"AClickInAPhoneSizedWindowInWebKit", Browser::WebKit, "447x844x3", 447}),
    [](const testing::TestParamInfo<ConsoleGesture>& info) { return std::string(info.param.name); });

// Firefox plays the same page: its own way of starting the audio (an
// AudioContext that starts suspended and resumes later), its key events and
// its output timestamps. Its output is about 33 ms deep whatever a page asks
// for, and on a busy machine whose audio threads get no real-time priority
// it now and then runs dry, which moves all later sound; so the whole show is
// checked on the screen and in time, and heard tone by tone through its
// first second, less the server's cycles that found Firefox's stream empty. PipeWire is recorded at the pace
// Firefox's own stream asks for: on PipeWire's largest quantum, which a
// recorder asking for long cycles brings about, Firefox's audio stalls for
// good.
class QxWebShowInFirefox : public testing::TestWithParam<SoundServerKind> {};

TEST_P(QxWebShowInFirefox, AKeyStartsTheShowOfItsSecondWithItsSoundAndItEndsInTime)
{
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam(), dir + "/server");
    SinkRecorder recorder(server, dir + "/recording", RecorderPace::AsThePlayerAsks);
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    BrowserShowRun run;
    run.browser = Browser::Firefox;
    BrowserShow browser = play_in_browser(dir, server.address(), run);
    recorder.stop();
    ASSERT_EQ(browser.problem, "") << browser.console;
    SCOPED_TRACE("what the browser did and heard is in " + dir);

    expect_ended_with_sound(browser);
    std::string difference;
    const long long seed = seed_on_screen(browser, difference);
    ASSERT_NE(seed, -1) << "the terminal holds no show of the seconds in which the page started: " << difference;

    std::size_t empty_cycles = 0;
    const std::vector<std::int16_t> recording =
        without_empty_cycles(read_samples(dir + "/recording"), RecordingTimes(dir + "/recording.times"), empty_cycles);
    RecordProperty("server_cycles_without_firefoxs_sound", static_cast<int>(empty_cycles));
    EXPECT_EQ(first_second_heard(browser, recording), "");
    // What the page played never fell behind its sound: the silence taken
    // out was the server's.
    EXPECT_EQ(browser.console.find("qx: the page fell behind its sound"), std::string::npos) << browser.console;
    // -10 dBFS: Firefox plays in the sink's own mono.
    expect_peak_near(peak(recording, 0, recording.size()), -10.0);

    EXPECT_LE(browser.number("key_to_show_seconds"), show_start_seconds);
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    EXPECT_NEAR(browser.number("show_to_end_seconds"), requested, requested * 0.01);
    expect_console_fits(browser);
}

INSTANTIATE_TEST_SUITE_P(On, QxWebShowInFirefox,
                         testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                         [](const testing::TestParamInfo<SoundServerKind>& info) {
                             return std::string(name(info.param));
                         });

}  // namespace
