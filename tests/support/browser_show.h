// The web page's show played in headless Chromium or Firefox, or in WebKit's
// MiniBrowser, by the browser driver
// (tests/web/show_in_browser.js) through a sound server, as a user plays it,
// and what the driver saw: the terminal's lines, the page's state and log,
// its times, its layout and the CPU time of the browser's processes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qx_test {

enum class Browser { Chromium, Firefox, WebKit };

// "Chromium", "Firefox", "WebKit": for test names.
const char* name(Browser browser);

// The browser's program (for WebKit, its MiniBrowser, which the driver
// starts through WebKit's WebDriver).
const char* program(Browser browser);

struct BrowserShowRun {
    Browser browser = Browser::Chromium;
    std::string gesture = "key"; // or "tap"
    int stop_after = 0;          // > 0: close the browser this many seconds after the key
    int pause_seconds = 2;       // how long the page waits in the pause before the key
    // The window: WIDTHxHEIGHT[xSCALE][,touch], a desk's by default.
    std::string viewport = "1280x800";
    // Visit the page first, then play it with the network gone.
    bool offline = false;
    // The page's folder; empty: the one `make web` built.
    std::string page;
};

struct BrowserShow {
    std::map<std::string, std::string> result; // result.txt: NAME=value
    std::vector<std::string> lines;            // the terminal's, empty ones at the end left out
    std::string console;                       // what the page logged
    std::string problem;                       // the driver's complaint, if it failed
    std::string files;                         // the driver's folder (see show_in_browser.js)

    // A figure from result.txt, or -1.
    double number(const std::string& name) const;
    // A text from result.txt, or "".
    std::string text(const std::string& name) const;
};

// Plays the page in the browser through the sound server at `pulse_server`,
// with the driver's files in `dir`/browser.
BrowserShow play_in_browser(const std::string& dir, const std::string& pulse_server, const BrowserShowRun& run);

// Runs a browser driver (a Node.js script that drives a browser with
// puppeteer, or WebKit through its WebDriver, as tests/web/show_in_browser.js
// does) with `arguments`, its
// output to `dir`/driver.out and `dir`/driver.err; "" if it succeeded, else
// its complaint.
std::string run_browser_driver(const std::string& script, const std::vector<std::string>& arguments,
                               const std::string& dir, const std::vector<std::string>& environment = {});

// The terminal's lines for the whole show of `seed` as the page shows it
// (see terminal_lines.h).
std::vector<std::string> expected_page_lines(std::uint32_t seed);

// The seed among those the page may have started with whose show the
// terminal holds, or -1; then `difference` tells where the lines differ from
// those of the first such seed.
long long seed_on_screen(const BrowserShow& show, std::string& difference);

}  // namespace qx_test
