// Plays the web page's whole show in headless Chromium and Firefox, as the
// browser tests do, through PulseAudio with its null sink as it comes and
// through PipeWire, each server private to the bench, and prints how well it keeps
// time and what it costs. One run each, figures as measured:
//   - how soon after the key the show begins (the browser opening its audio
//     output and the server taking the new stream);
//   - the show's time from its first text to its last character against the
//     tone time its seed requests;
//   - the CPU time of all the browser's processes in the pause and in the
//     show.
//
//   qx_page_bench
#include <cstdio>
#include <exception>
#include <string>

#include "support/browser_show.h"
#include "support/show_model.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"

using namespace qx_test;

namespace {

constexpr int pause_seconds = 6;

bool bench(Browser browser, const char* name, SoundServerKind kind)
{
    const std::string dir = make_temp_dir(keep_none);
    SoundServer server(kind, dir + "/server");
    server.wait_until_idle();
    std::printf("web page in %s, %s\n", qx_test::name(browser), name);

    BrowserShowRun run;
    run.browser = browser;
    run.pause_seconds = pause_seconds;
    BrowserShow show = play_in_browser(dir, server.address(), run);
    if (!show.problem.empty()) {
        std::fprintf(stderr, "qx_page_bench: %s\n", show.problem.c_str());
        return false;
    }
    std::string difference;
    long long seed = seed_on_screen(show, difference);
    if (seed < 0) {
        std::fprintf(stderr, "qx_page_bench: the page showed no show of its seconds: %s\n", difference.c_str());
        return false;
    }
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    const double show_seconds = show.number("show_to_end_seconds");
    const double show_cpu = show.number("cpu_show_seconds");
    const double key_to_end = show.number("key_to_end_seconds");
    const double pause_cpu = show.number("cpu_pause_seconds");
    const double pause_wall = show.number("pause_seconds");
    std::printf("  key to show          %9.3f s\n", show.number("key_to_show_seconds"));
    std::printf("  show to end          %9.3f s for %.3f s of tones\n", show_seconds, requested);
    std::printf("  ratio                %9.4f      (goal <= 1.01)\n", show_seconds / requested);
    std::printf("  key to end ratio     %9.4f\n", key_to_end / requested);
    std::printf("  cpu in the show      %9.3f s    %.1f %% of wall, all the browser's processes\n", show_cpu,
                100.0 * show_cpu / key_to_end);
    std::printf("  cpu in the pause     %9.3f s    %.1f %% of %.1f s\n", pause_cpu, 100.0 * pause_cpu / pause_wall,
                pause_wall);
    if (show.console.find("qx: no sound output") != std::string::npos
        || show.console.find("fell behind") != std::string::npos)
        std::printf("  the page said:\n%s", show.console.c_str());
    return true;
}

}  // namespace

int main()
{
    try {
        for (Browser browser : {Browser::Chromium, Browser::Firefox}) {
            if (!bench(browser, "PulseAudio, null sink as it comes", SoundServerKind::PulseAudio)
                || !bench(browser, "PipeWire with pipewire-pulse", SoundServerKind::PipeWire))
                return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_page_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
