/*
 * Plays a show in a real browser through a Node.js driver script and checks which seed's show
 * ended up on screen. play_in_browser turns the run's settings into driver arguments, waits for
 * the driver to end, then loads the files it left into a BrowserShow. seed_on_screen takes that
 * result, rebuilds the expected lines for each candidate seed with expected_page_lines and
 * compares whole screens. The driver and this code share only the files in the output folder, so
 * these are read after the driver has ended.
 */
#include "browser_show.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "child_process.h"
#include "file_text.h"
#include "terminal/pause_prompt.h"
#include "show_model.h"
#include "terminal_lines.h"
#include "terminal_screen.h"

namespace qx_test {

namespace {

// Width at which the expected text is laid out. It has to equal the width of the page's terminal,
// or long lines would break at other places and no seed would match.
constexpr std::size_t columns = 80;

// A file that cannot be opened gives no lines rather than an error, so a driver that failed early
// leaves an empty result.
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

const char* name(Browser browser)
{
    switch (browser) {
    case Browser::Firefox:
        return "Firefox";
    case Browser::WebKit:
        return "WebKit";
    case Browser::Chromium:
        break;
    }
    return "Chromium";
}

const char* program(Browser browser)
{
    switch (browser) {
    case Browser::Firefox:
        return QX_FIREFOX;
    case Browser::WebKit:
        return QX_MINIBROWSER;
    case Browser::Chromium:
        break;
    }
    return QX_CHROMIUM;
}

std::string run_browser_driver(const std::string& script, const std::vector<std::string>& arguments,
                               const std::string& dir, const std::vector<std::string>& environment)
{
    ChildRun driver;
    driver.argv = {QX_NODE, script};
    driver.argv.insert(driver.argv.end(), arguments.begin(), arguments.end());
    driver.environment = environment;
    driver.environment.push_back(std::string("NODE_PATH=") + QX_WEB_NODE_MODULES);
    // What WebKit needs besides its browser: its WebDriver and a virtual display.
    driver.environment.push_back(std::string("QX_WEBKIT_DRIVER=") + QX_WEBKIT_DRIVER);
    driver.environment.push_back(std::string("QX_XVFB=") + QX_XVFB);
    driver.stdout_path = dir + "/driver.out";
    driver.stderr_path = dir + "/driver.err";
    const ChildExit finished = run_child(driver);
    // The exit code means something only if the driver exited by itself, so WIFEXITED is asked
    // first; a driver killed by a signal counts as failed.
    if (WIFEXITED(finished.status) && WEXITSTATUS(finished.status) == 0)
        return "";
    // This is the raw wait status, not the exit code: on Linux, exit code 1 shows as 256.
    return "the browser driver failed (status " + std::to_string(finished.status) + "): "
           + read_file(driver.stderr_path);
}

double BrowserShow::number(const std::string& name) const
{
    // A missing name gives -1, but a value that does not start with a number makes std::stod
    // throw.
    auto found = result.find(name);
    return found == result.end() ? -1 : std::stod(found->second);
}

std::string BrowserShow::text(const std::string& name) const
{
    auto found = result.find(name);
    return found == result.end() ? "" : found->second;
}

BrowserShow play_in_browser(const std::string& dir, const std::string& pulse_server, const BrowserShowRun& run)
{
    const std::string out = dir + "/browser";
    std::vector<std::string> arguments = {"--page", run.page.empty() ? QX_WEB_PAGE : run.page, "--out", out, "--gesture", run.gesture,
                                          "--browser", program(run.browser),
                                          "--pause", std::to_string(run.pause_seconds),
                                          "--viewport", run.viewport, "--offline", run.offline ? "yes" : "no"};
    if (run.stop_after > 0) {
        arguments.push_back("--stop-after");
        arguments.push_back(std::to_string(run.stop_after));
    }
    BrowserShow show;
    show.files = out;
    // A failure is only noted here; whatever files the driver managed to write are still read
    // below, to help explain it.
    show.problem = run_browser_driver(QX_WEB_DRIVER, arguments, dir, {"PULSE_SERVER=" + pulse_server});
    for (const std::string& line : read_lines(out + "/result.txt")) {
        // Split at the first '=', so a value may hold more of them: "a=b=c" gives "a" the value
        // "b=c". A line without one is skipped, and a repeated name keeps its last value.
        std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            show.result[line.substr(0, equals)] = line.substr(equals + 1);
    }
    show.lines = read_lines(out + "/screen.txt");
    // An empty terminal row is written as a lone "|". Only those at the end go; empty rows between
    // lines of text stay and are compared.
    while (!show.lines.empty() && show.lines.back() == "|")
        show.lines.pop_back();
    show.console = read_file(out + "/console.txt");
    return show;
}

std::vector<std::string> expected_page_lines(std::uint32_t seed)
{
    Show show = expected_show(seed);
    return terminal_lines(
        as_on_terminal(show.title + qx::pause_prompt + "\n" + show.after_pause, ScreenCharset::Utf8), columns);
}

long long seed_on_screen(const BrowserShow& show, std::string& difference)
{
    const auto first = static_cast<std::uint32_t>(show.number("seed_first"));
    const auto last = static_cast<std::uint32_t>(show.number("seed_last"));
    // Both ends count: with seed_first=100 and seed_last=102, the shows of 100, 101 and 102 are
    // tried in turn, and the first equal one wins.
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        if (show.lines == expected_page_lines(seed))
            return seed;
    }
    std::vector<std::string> expected = expected_page_lines(first);
    std::ostringstream where;
    for (std::size_t i = 0; i < std::max(expected.size(), show.lines.size()); ++i) {
        std::string want = i < expected.size() ? expected[i] : "(no line)";
        std::string got = i < show.lines.size() ? show.lines[i] : "(no line)";
        if (want != got) {
            where << "line " << i + 1 << " of " << show.lines.size() << " is\n  " << got << "\nnot\n  " << want;
            break;
        }
    }
    difference = where.str();
    return -1;
}

}  // namespace qx_test
