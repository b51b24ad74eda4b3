// Plays the web page's whole show in headless Chromium and Firefox and in
// WebKit's MiniBrowser, as the browser tests do, and prints what it costs
// against what the browser itself needs to show a page that changes every
// frame.
//
// For each browser, on a desk's window (1280 x 800) and on a phone's screen
// (390 x 844 at three device pixels to one, touch; in WebKit a window as
// narrow as it goes, at three device pixels to one), three runs of the page,
// each between two of the yardstick, so that a run's ratio is to what the
// machine gave the yardstick just before and just after it:
//   - the yardstick (bench/yardstick/index.html: one character in a div
//     changed every animation frame): the CPU of all the browser's
//     processes over 20 s, as a share of one core (a run's figure is the mean
//     of the two beside it);
//   - the page, through PulseAudio with its null sink as it comes, the
//     bench's own server: the CPU of the browser's processes during the
//     clicks (from a second after the melody's end to a second before the
//     show's), its ratio to the yardstick's, and in the pause; how late each
//     frame drew its text for its earliest character (median, 90th
//     percentile, largest); how soon the show began after the key, and its
//     length against its tones.
// Then the medians of the three (the page's bytes gzipped first). Then once in
// each browser through PipeWire, for the show's timing on the other server
// and, against its sound recorded there, how long after each letter's tone
// is heard the page draws it. Last, in each browser, how soon the first
// sound is heard after the key, the page's against the browser's own floor
// (bench/floor/index.html: a tone started at the key), five runs of each in
// turn, through PulseAudio's null sink with its monitor read as a desktop
// reads it (in fragments of 10 ms), each read stamped; and over the page's
// first seconds there, how long after each letter's tone it draws it.
//
//   qx_page_bench [--browser chromium|firefox|webkit] [--viewport desk|phone] [--part cpu|timing|key]
//                 [--runs N] [--page DIR]
//
// The options keep to one browser, one viewport or one part, change the
// runs, or play another build of the page (to set two side by side).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "support/browser_show.h"
#include "support/child_process.h"
#include "support/show_model.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/sound_timing.h"
#include "support/temp_dir.h"

using namespace qx_test;

namespace {

std::string page_dir = QX_WEB_PAGE;

constexpr int yardstick_seconds = 20;
constexpr int pause_seconds = 6;
// Kept off each end of the clicks: the melody's last frames, the end's.
constexpr double clicks_margin_seconds = 1.0;

struct Viewport {
    const char* option; // --viewport's
    const char* name;
    const char* size; // as show_in_browser.js takes it
    const char* gesture;
};

const Viewport viewports[] = {{"desk", "1280 x 800", "1280x800", "key"},
                              {"phone", "phone 390 x 844 x 3", "390x844x3,touch", "tap"}};
// WebKit's MiniBrowser has no phone to emulate: a window as narrow as it
// goes at a phone's pixels, clicked.
const Viewport webkit_viewports[] = {{"desk", "1280 x 800", "1280x800", "key"},
                                     {"phone", "phone-sized 447 x 844 x 3", "447x844x3", "tap"}};

const Viewport (&viewports_of(Browser browser))[2]
{
    return browser == Browser::WebKit ? webkit_viewports : viewports;
}

// The --browser option's name of each browser.
const char* option_name(Browser browser)
{
    switch (browser) {
    case Browser::Chromium:
        return "chromium";
    case Browser::Firefox:
        return "firefox";
    case Browser::WebKit:
        return "webkit";
    }
    return "";
}

const Browser browsers[] = {Browser::Chromium, Browser::Firefox, Browser::WebKit};

struct Run {
    double yardstick = 0; // % of a core
    double clicks = 0;
    double pause = 0;
    double late_median = 0; // ms
    double late_p90 = 0;
    double late_max = 0;
    double key_to_show = 0; // s
    double length_ratio = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

std::vector<std::vector<double>> read_columns(const std::string& path)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double value; fields >> value;)
            row.push_back(value);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// The CPU share in [from, to] seconds of the show, from the driver's
// samples: the first sample at or after `from` to the last at or before `to`.
double cpu_share(const std::string& path, double from, double to)
{
    const auto samples = read_columns(path);
    const std::vector<double>* first = nullptr;
    const std::vector<double>* last = nullptr;
    for (const auto& sample : samples) {
        if (sample.size() < 2)
            continue;
        if (!first && sample[0] >= from)
            first = &sample;
        if (sample[0] <= to)
            last = &sample;
    }
    if (!first || !last || (*last)[0] <= (*first)[0])
        throw std::runtime_error("no CPU samples over the clicks in " + path);
    return 100.0 * ((*last)[1] - (*first)[1]) / ((*last)[0] - (*first)[0]);
}

double yardstick(Browser browser, const Viewport& viewport)
{
    const std::string dir = make_temp_dir(keep_none);
    const std::string problem =
        run_browser_driver(QX_YARDSTICK_DRIVER,
                           {"--browser", program(browser), "--viewport", viewport.size, "--seconds",
                            std::to_string(yardstick_seconds)},
                           dir);
    if (!problem.empty())
        throw std::runtime_error(problem);
    std::ifstream out(dir + "/driver.out");
    double cpu = -1;
    double wall = -1;
    std::string line;
    std::getline(out, line);
    if (std::sscanf(line.c_str(), "cpu_seconds=%lf wall_seconds=%lf", &cpu, &wall) != 2 || wall <= 0)
        throw std::runtime_error("the yardstick printed " + line);
    return 100.0 * cpu / wall;
}

// The page's show; with `recording`, the sink recorded there, each sample
// stamped with when it was heard.
BrowserShow play(Browser browser, SoundServerKind kind, const Viewport& viewport, std::uint32_t& seed,
                 std::string* recording = nullptr)
{
    const std::string dir = make_temp_dir(keep_none);
    SoundServer server(kind, dir + "/server");
    server.wait_until_idle();
    // Firefox's stream stalls on the longest cycles a recorder may ask for
    // (see tests/web/qx_web_test.cpp).
    std::unique_ptr<SinkRecorder> recorder;
    if (recording)
        recorder = std::make_unique<SinkRecorder>(
            server, dir + "/recording",
            browser == Browser::Firefox ? RecorderPace::AsThePlayerAsks : RecorderPace::LongCycles);
    BrowserShowRun run;
    run.browser = browser;
    run.pause_seconds = pause_seconds;
    run.viewport = viewport.size;
    run.gesture = viewport.gesture;
    run.page = page_dir;
    BrowserShow show = play_in_browser(dir, server.address(), run);
    if (recorder) {
        recorder->stop();
        *recording = recorder->path();
    }
    if (!show.problem.empty())
        throw std::runtime_error(show.problem);
    std::string difference;
    const long long found = seed_on_screen(show, difference);
    if (found < 0)
        throw std::runtime_error("the page showed no show of its seconds: " + difference);
    seed = static_cast<std::uint32_t>(found);
    if (show.console.find("qx: no sound output") != std::string::npos
        || show.console.find("fell behind") != std::string::npos)
        std::printf("  the page said:\n%s", show.console.c_str());
    return show;
}

// The page's run, after a yardstick's figure `before`; the yardstick is
// measured again after it.
Run page_run(Browser browser, const Viewport& viewport, double& before)
{
    Run run;
    std::uint32_t seed = 0;
    const BrowserShow show = play(browser, SoundServerKind::PulseAudio, viewport, seed);
    const Show expected = expected_show(seed);
    const double end = show.number("show_to_end_seconds");
    run.clicks = cpu_share(show.files + "/cpu.txt", expected.melody_milliseconds() / 1000.0 + clicks_margin_seconds,
                           end - clicks_margin_seconds);
    run.pause = 100.0 * show.number("cpu_pause_seconds") / show.number("pause_seconds");
    std::vector<double> late;
    for (const auto& row : read_columns(show.files + "/late.txt"))
        late.push_back(row[0]);
    run.late_median = median(late);
    run.late_p90 = percentile(late, 0.9);
    run.late_max = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    run.key_to_show = show.number("key_to_show_seconds");
    run.length_ratio = end / (expected.total_milliseconds() / 1000.0);
    const double after = yardstick(browser, viewport);
    run.yardstick = (before + after) / 2;
    before = after;
    return run;
}

void print_run(const char* label, const Run& run)
{
    std::printf("  %-7s %9.1f %% %7.1f %% %6.2f %6.1f %%   %5.1f %5.1f %5.1f   %6.2f s  %7.4f\n", label,
                run.yardstick, run.clicks, run.clicks / run.yardstick, run.pause, run.late_median, run.late_p90,
                run.late_max, run.key_to_show, run.length_ratio);
}

void bench_cpu(Browser browser, const Viewport& viewport, int runs)
{
    std::printf("web page in %s, %s: the yardstick, then the page (PulseAudio, null sink as it comes)\n",
                name(browser), viewport.name);
    std::printf("  %-7s %11s %9s %6s %8s   %-17s  %8s  %7s\n", "run", "yardstick", "clicks", "ratio", "pause",
                "late ms med/90/max", "to show", "length");
    std::vector<Run> all;
    double before = yardstick(browser, viewport);
    for (int i = 0; i < runs; ++i) {
        all.push_back(page_run(browser, viewport, before));
        print_run(std::to_string(i + 1).c_str(), all.back());
    }
    auto of = [&](double Run::*field) {
        std::vector<double> values;
        for (const Run& run : all)
            values.push_back(run.*field);
        return median(values);
    };
    Run middle;
    for (double Run::*field : {&Run::yardstick, &Run::clicks, &Run::pause, &Run::late_median, &Run::late_p90,
                               &Run::late_max, &Run::key_to_show, &Run::length_ratio})
        middle.*field = of(field);
    print_run("median", middle);
    std::vector<double> ratios;
    for (const Run& run : all)
        ratios.push_back(run.clicks / run.yardstick);
    std::printf("  ratio, median of the runs' own: %.2f (goal <= 1.30)\n\n", median(ratios));
}

// The page's files gzipped, as a web host serves them.
void print_page_size()
{
    const std::string dir = make_temp_dir(keep_none);
    // Every file of the page's folder: it holds the page and nothing else.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(page_dir))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    long total = 0;
    std::printf("the page's files, gzipped:");
    for (const std::string& file : files) {
        ChildRun gzip;
        gzip.argv = {"/bin/gzip", "-9", "-c", page_dir + "/" + file};
        gzip.stdout_path = dir + "/" + file + ".gz";
        if (run_child(gzip).status != 0)
            throw std::runtime_error("gzip failed on " + file);
        std::ifstream zipped(gzip.stdout_path, std::ios::binary | std::ios::ate);
        const long bytes = static_cast<long>(zipped.tellg());
        std::printf(" %s %ld,", file.c_str(), bytes);
        total += bytes;
    }
    std::printf(" in all %ld bytes (%.1f KB; goal <= 100 KB)\n\n", total, total / 1024.0);
}

// For each frame that drew a letter of the melody, how long after its sound
// was heard, in milliseconds: the driver's drawn.txt against the recording,
// whose show begins at sample `show_start`.
std::vector<double> letters_drawn_after_heard_ms(const std::string& drawn_path, const RecordingTimes& times,
                                                 std::size_t show_start, double melody_seconds)
{
    std::vector<double> offsets;
    std::ifstream in(drawn_path);
    long long drawn_ns = 0;
    double sound_seconds = 0;
    while (in >> drawn_ns >> sound_seconds) {
        if (sound_seconds >= melody_seconds)
            break;
        const auto sample = show_start + static_cast<std::size_t>(std::lround(sound_seconds * recording_rate));
        const auto heard = times.heard_at(sample).time_since_epoch();
        offsets.push_back(std::chrono::duration<double, std::milli>(std::chrono::nanoseconds(drawn_ns) - heard).count());
    }
    return offsets;
}

void bench_timing(Browser browser)
{
    std::uint32_t seed = 0;
    std::string recording;
    const BrowserShow show = play(browser, SoundServerKind::PipeWire, viewports_of(browser)[0], seed, &recording);
    const Show expected = expected_show(seed);
    const double requested = expected.total_milliseconds() / 1000.0;
    std::printf("web page in %s, PipeWire with pipewire-pulse: key to show %.3f s, show to end %.3f s for %.3f s "
                "of tones (ratio %.4f)\n",
                name(browser), show.number("key_to_show_seconds"), show.number("show_to_end_seconds"), requested,
                show.number("show_to_end_seconds") / requested);

    // Each letter drawn against its tone heard in the recording. A frame
    // shows what is heard by its moment, so a letter drawn on time is up to
    // a frame after its tone.
    const std::vector<Tone> melody(expected.tones.begin(), expected.tones.begin() + melody_tones);
    const std::vector<std::int16_t> samples = read_samples(recording);
    const long long start = find_show_start(samples, expected_wave(melody));
    const RecordingTimes times(recording + ".times");
    if (start < 0 || times.empty()) {
        std::printf("  letter drawn after its tone heard: no show in the recording\n");
        return;
    }
    const std::vector<double> offsets = letters_drawn_after_heard_ms(
        show.files + "/drawn.txt", times, static_cast<std::size_t>(start), expected.melody_milliseconds() / 1000.0);
    std::printf("  letter drawn after its tone heard: median %.1f ms, 10th to 90th percentile %.1f to %.1f ms, "
                "%zu frames (a frame: %.1f ms)\n",
                median(offsets), percentile(offsets, 0.1), percentile(offsets, 0.9), offsets.size(), 1000.0 / 60);
}

// The first sample of a recording at least `level` (a fraction of full
// scale) loud, or -1.
long long first_sound(const std::vector<std::int16_t>& samples, double level)
{
    const double threshold = level * 32768.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(static_cast<double>(samples[i])) >= threshold)
            return static_cast<long long>(i);
    return -1;
}

// Well above the inaudible level the page keeps its output awake with, and
// well below either page's tones (-10 dBFS).
constexpr double first_sound_level = 0.05;
// How long the page plays before its browser is closed: its first seconds,
// of which the first two, as every melody is that long at the least, are
// the melody's.
constexpr int key_run_seconds = 4;
constexpr double melody_shortest_seconds = 2.0;

// How long after the key, in milliseconds, the recording at `recording`
// first holds a sound; -1 if never.
double key_to_sound_ms(const std::string& recording, long long key_ns)
{
    const std::vector<std::int16_t> samples = read_samples(recording);
    const RecordingTimes times(recording + ".times");
    const long long at = first_sound(samples, first_sound_level);
    if (at < 0 || times.empty())
        return -1;
    const auto heard = times.heard_at(static_cast<std::size_t>(at)).time_since_epoch();
    return std::chrono::duration<double, std::milli>(heard - std::chrono::nanoseconds(key_ns)).count();
}

double floor_key_to_sound_ms(Browser browser)
{
    const std::string dir = make_temp_dir(keep_none);
    SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
    server.wait_until_idle();
    SinkRecorder recorder(server, dir + "/recording", RecorderPace::InShortFragments);
    const std::string problem = run_browser_driver(
        QX_FLOOR_DRIVER, {"--browser", program(browser), "--viewport", viewports_of(browser)[0].size}, dir,
        {"PULSE_SERVER=" + server.address()});
    recorder.stop();
    if (!problem.empty())
        throw std::runtime_error(problem);
    std::ifstream out(dir + "/driver.out");
    long long key_ns = 0;
    std::string line;
    std::getline(out, line);
    if (std::sscanf(line.c_str(), "key_ns=%lld", &key_ns) != 1)
        throw std::runtime_error("the floor's driver printed " + line);
    return key_to_sound_ms(recorder.path(), key_ns);
}

void bench_key(Browser browser, int runs)
{
    std::printf("web page in %s, PulseAudio's null sink read in 10 ms fragments: key to first sound, the floor "
                "page (a tone at the key) and the page, in turn\n",
                name(browser));
    std::vector<double> floors;
    std::vector<double> pages;
    std::vector<double> letters;
    for (int i = 0; i < runs; ++i) {
        floors.push_back(floor_key_to_sound_ms(browser));
        const std::string dir = make_temp_dir(keep_none);
        SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
        server.wait_until_idle();
        SinkRecorder recorder(server, dir + "/recording", RecorderPace::InShortFragments);
        BrowserShowRun run;
        run.browser = browser;
        run.viewport = viewports_of(browser)[0].size;
        run.stop_after = key_run_seconds;
        run.page = page_dir;
        const BrowserShow show = play_in_browser(dir, server.address(), run);
        recorder.stop();
        if (!show.problem.empty())
            throw std::runtime_error(show.problem);
        pages.push_back(key_to_sound_ms(recorder.path(), std::stoll(show.text("key_ns"))));
        std::printf("  run %d: floor %.0f ms, page %.0f ms\n", i + 1, floors.back(), pages.back());
        // Each letter of those first seconds against its tone heard.
        const std::vector<std::int16_t> samples = read_samples(recorder.path());
        const long long start = first_sound(samples, first_sound_level);
        const RecordingTimes times(recorder.path() + ".times");
        if (start >= 0 && !times.empty()) {
            const std::vector<double> offsets = letters_drawn_after_heard_ms(
                show.files + "/drawn.txt", times, static_cast<std::size_t>(start), melody_shortest_seconds);
            letters.insert(letters.end(), offsets.begin(), offsets.end());
        }
    }
    std::printf("  key to first sound, median: floor %.0f ms, page %.0f ms, the page %+.0f ms (goal: within 30 ms "
                "of the floor, at most 100 ms)\n",
                median(floors), median(pages), median(pages) - median(floors));
    std::printf("  letter drawn after its tone heard, the first %.1f s of each run: median %.1f ms, 10th to 90th "
                "percentile %.1f to %.1f ms, %zu frames (a frame: %.1f ms)\n\n",
                melody_shortest_seconds, median(letters), percentile(letters, 0.1), percentile(letters, 0.9),
                letters.size(), 1000.0 / 60);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string only_browser;
    std::string only_viewport;
    std::string only_part;
    int runs = 3;
    // The key's runs are short: five of each, as many as --runs with --part key.
    constexpr int key_runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--browser")
            only_browser = argv[i + 1];
        else if (option == "--viewport")
            only_viewport = argv[i + 1];
        else if (option == "--part")
            only_part = argv[i + 1];
        else if (option == "--page")
            page_dir = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    auto chosen = [&](Browser browser) {
        return only_browser.empty() || only_browser == option_name(browser);
    };
    // Each figure as it is measured: a whole bench takes a quarter of an hour.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        print_page_size();
        for (Browser browser : browsers)
            for (const Viewport& viewport : viewports_of(browser))
                if (chosen(browser) && (only_viewport.empty() || only_viewport == viewport.option)
                    && (only_part.empty() || only_part == "cpu"))
                    bench_cpu(browser, viewport, runs);
        for (Browser browser : browsers)
            if (chosen(browser) && only_viewport.empty() && (only_part.empty() || only_part == "timing"))
                bench_timing(browser);
        for (Browser browser : browsers)
            if (chosen(browser) && only_viewport.empty() && (only_part.empty() || only_part == "key"))
                bench_key(browser, only_part == "key" ? runs : key_runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_page_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
