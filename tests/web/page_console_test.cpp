// The page's console (web/qx-console.js) in headless Chromium and Firefox and
// in WebKit's MiniBrowser, on a desk's window and a phone's screen (in
// WebKit, a window as narrow as MiniBrowser's goes, at a phone's three device
// pixels to one): given text piece by piece and drawn after each piece, as
// the page draws it frame by frame, it holds the rows a console holds
// (worked out independently by terminal_lines) and shows the very pixels it
// shows when given the same text at once, and its rows' text for a screen
// reader holds the same rows; after the show its rows are a region that
// Tab reaches, scrolled back with the keys (the arrows, Space, PageUp and
// PageDown, Home and End) and the wheel and selected and copied as they read,
// a wrapped row following the row it continues.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "terminal/pause_prompt.h"
#include "support/browser_show.h"
#include "support/file_text.h"
#include "support/show_model.h"
#include "support/terminal_lines.h"
#include "support/terminal_screen.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

constexpr std::size_t columns = 80;

struct ConsoleCase {
    const char* name;
    std::string text; // as the program hands it to the page
};

std::string numbered_rows(int count, int wrapped_every)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "row " + std::to_string(i) + " ";
        if (i % wrapped_every == 0)
            text += std::string(150, static_cast<char>('a' + i % 26));
        text += "\n";
    }
    return text;
}

// The cases, with the show of `seed` among them.
std::vector<ConsoleCase> console_cases(std::uint32_t seed)
{
    const Show show = expected_show(seed);
    const std::string page_text =
        as_on_terminal(show.title + qx::pause_prompt + "\n" + show.after_pause, ScreenCharset::Utf8);
    return {
        {"title_and_prompt", as_on_terminal(show.title + qx::pause_prompt, ScreenCharset::Utf8)},
        // The cursor waits just past the last column: a tab there stays, a
        // backspace goes to the column before the last, and only the next
        // character wraps.
        {"tab_just_past_the_last_column", std::string(79, 'x') + "y\tz"},
        {"backspace_just_past_the_last_column", std::string(80, 'a') + "\bQ\b\bR"},
        {"tab_stops_and_carriage_return", "a\tb\tc\rX\n\t\t\t\t\t\t\t\t\t\tend\a"},
        {"line_feeds_scroll_the_screen", numbered_rows(70, 7)},
        {"a_whole_show", page_text},
    };
}

std::string rows_file_text(const std::vector<std::string>& rows)
{
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

// What a console's rows hold when the text is given to one, as the page's
// test driver writes them: empty rows at the end left out.
std::vector<std::string> read_rows(const std::string& path)
{
    std::vector<std::string> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    while (!rows.empty() && rows.back() == "|")
        rows.pop_back();
    return rows;
}

std::map<std::string, std::string> read_values(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The text between two cells of the rows (each "|" or "+" then its text), as
// a copy gives it: a line break between rows, but none before a row that
// continues the one before it.
std::string text_between(const std::vector<std::string>& rows, std::size_t first_row, std::size_t first_column,
                         std::size_t last_row, std::size_t end_column)
{
    std::string text;
    for (std::size_t row = first_row; row <= last_row; ++row) {
        const std::string cells = rows[row].substr(1);
        const std::size_t from = row == first_row ? first_column : 0;
        const std::size_t to = row == last_row ? end_column : cells.size();
        if (row > first_row && rows[row][0] != '+')
            text += "\n";
        if (from < cells.size())
            text += cells.substr(from, to - from);
    }
    return text;
}

struct ConsoleScreen {
    const char* name;
    Browser browser;
    const char* viewport;
    int font_size;
};

void PrintTo(const ConsoleScreen& screen, std::ostream* os)
{
    *os << screen.name;
}

class PageConsole : public testing::TestWithParam<ConsoleScreen> {};

TEST_P(PageConsole, DrawnPieceByPieceHoldsAndShowsWhatItWouldGivenAllAtOnceAndScrollsBackForCopying)
{
    const std::string dir = make_temp_dir();
    const std::string cases_dir = dir + "/cases";
    const std::string out = dir + "/out";
    const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    SCOPED_TRACE("the show of " + std::to_string(seed));
    const std::vector<ConsoleCase> cases = console_cases(seed);
    std::filesystem::create_directories(cases_dir);
    for (const ConsoleCase& c : cases)
        std::ofstream(cases_dir + "/" + c.name + ".txt", std::ios::binary) << c.text;
    const std::string scroll_back_text = numbered_rows(60, 5);
    std::ofstream(dir + "/scroll-back.txt", std::ios::binary) << scroll_back_text;

    const std::string problem = run_browser_driver(
        QX_CONSOLE_DRIVER,
        {"--page", QX_WEB_PAGE, "--browser", program(GetParam().browser), "--viewport", GetParam().viewport,
         "--font", std::to_string(GetParam().font_size), "--cases", cases_dir, "--scroll-back",
         dir + "/scroll-back.txt", "--out", out},
        dir);
    ASSERT_EQ(problem, "");
    SCOPED_TRACE("what the console showed is in " + out);

    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows_file_text(read_rows(out + "/" + c.name + ".rows")),
                  rows_file_text(terminal_lines(c.text, columns)));
        EXPECT_EQ(read_file(out + "/" + c.name + ".redrawn"), "same\n");
        // The mirror holds every row the console holds, the blank ones at
        // the screen's foot too: the rows' text alone.
        std::vector<std::string> mirrored = read_rows(out + "/" + c.name + ".mirror");
        std::vector<std::string> rows = terminal_lines(c.text, columns);
        for (std::string& row : rows)
            row.erase(0, 1);
        while (!mirrored.empty() && mirrored.back().empty())
            mirrored.pop_back();
        EXPECT_EQ(rows_file_text(mirrored), rows_file_text(rows)) << "the rows for a screen reader";
    }

    const std::map<std::string, std::string> scrolled = read_values(out + "/scroll-back.txt");
    EXPECT_EQ(scrolled.at("kept"), "same") << "offered for scrolling back, the view changed";
    EXPECT_EQ(scrolled.at("home"), "same") << "Home does not show the first rows";
    EXPECT_EQ(scrolled.at("page_down"), "same") << "PageDown does not show the next screen's rows";
    EXPECT_GT(std::stod(scrolled.at("wheel_rows")), 0.5);
    EXPECT_EQ(scrolled.at("crisp"), "yes") << "a canvas is scaled to the screen";
    // A row, and a screen less a row, to a device pixel.
    EXPECT_NEAR(std::stod(scrolled.at("arrow_down_rows")), 1, 0.1);
    EXPECT_NEAR(std::stod(scrolled.at("arrow_up_rows")), -1, 0.1);
    EXPECT_NEAR(std::stod(scrolled.at("space_rows")), 24, 0.1);
    EXPECT_NEAR(std::stod(scrolled.at("shift_space_rows")), -24, 0.1);
    EXPECT_EQ(scrolled.at("tab_focused"), "region Console: the whole show, to scroll back through");
    const std::vector<std::string> rows = terminal_lines(scroll_back_text, columns);
    unsigned first_row = 0, first_column = 0, last_row = 0, end_column = 0;
    ASSERT_EQ(std::sscanf(scrolled.at("selection_from").c_str(), "%u,%u", &first_row, &first_column), 2);
    ASSERT_EQ(std::sscanf(scrolled.at("selection_to").c_str(), "%u,%u", &last_row, &end_column), 2);
    EXPECT_EQ(read_file(out + "/copied.txt"), text_between(rows, first_row, first_column, last_row, end_column));
}

INSTANTIATE_TEST_SUITE_P(In, PageConsole,
                         testing::Values(ConsoleScreen{"ChromiumOnADesk", Browser::Chromium, "1280x800", 15},
                                         ConsoleScreen{"ChromiumOnAPhone", Browser::Chromium, "390x844x3,touch", 8},
                                         ConsoleScreen{"FirefoxAtOneAndAHalfPixelsToOne", Browser::Firefox,
                                                       "1280x800x1.5", 15},
                                         ConsoleScreen{"WebKitOnADesk", Browser::WebKit, "1280x800", 15},
                                         ConsoleScreen{"WebKitInAPhoneSizedWindowAtThreePixelsToOne", Browser::WebKit,
                                                       "447x844x3", 8}),
                         [](const testing::TestParamInfo<ConsoleScreen>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
