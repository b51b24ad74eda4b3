// The page zoomed as a browser zooms it (the same window, more device pixels
// to each CSS pixel), in headless Chromium and Firefox, on a desk and a
// phone, and in Chromium with a larger text size set: the console's letters
// grow with the zoom and the text size, as a page's text does, and the page
// then scrolls to the whole console. The zoom is the browser's own, the
// text size Chromium's setting (tests/web/zoom_in_browser.js).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/browser_show.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

// What zoom_in_browser.js saw at one zoom or text size.
struct Laid {
    double font_size = 0;   // CSS pixels
    double row_height = 0;  // device pixels
    double console_width = 0;
    double page_width = 0;
    double page_height = 0;
    double window_width = 0;
    double window_height = 0;
};

std::map<std::string, Laid> read_laid(const std::string& path)
{
    std::map<std::string, Laid> laid;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        Laid one;
        if (fields >> name >> one.font_size >> one.row_height >> one.console_width >> one.page_width >> one.page_height
            >> one.window_width >> one.window_height)
            laid[name] = one;
    }
    return laid;
}

struct ZoomedPage {
    const char* name;
    Browser browser;
    const char* viewport;
    const char* zooms;   // as zoom_in_browser.js takes them
    int text_size;       // 0: none set
};

void PrintTo(const ZoomedPage& zoomed, std::ostream* os)
{
    *os << zoomed.name;
}

class PageZoom : public testing::TestWithParam<ZoomedPage> {};

TEST_P(PageZoom, TheConsolesLettersGrowWithTheZoomAndTheTextSizeAndThePageScrollsToThem)
{
    const std::string dir = make_temp_dir();
    const ZoomedPage& zoomed = GetParam();
    std::vector<std::string> arguments = {"--page", QX_WEB_PAGE, "--browser", program(zoomed.browser),
                                          "--viewport", zoomed.viewport, "--zooms", zoomed.zooms,
                                          "--out", dir + "/out"};
    if (zoomed.text_size > 0)
        arguments.insert(arguments.end(), {"--text-size", std::to_string(zoomed.text_size)});
    ASSERT_EQ(run_browser_driver(QX_ZOOM_DRIVER, arguments, dir), "");
    SCOPED_TRACE("what the page showed is in " + dir + "/out");
    const std::map<std::string, Laid> laid = read_laid(dir + "/out/zoom.txt");
    ASSERT_EQ(laid.count("as-opened"), 1u);
    const Laid& opened = laid.at("as-opened");

    // A row as many times taller in device pixels as the zoom, to the
    // device pixel that each row's height is rounded to.
    std::istringstream zooms(zoomed.zooms);
    for (std::string zoom; std::getline(zooms, zoom, ',');) {
        SCOPED_TRACE("zoom " + zoom);
        ASSERT_EQ(laid.count("zoom-" + zoom), 1u);
        const Laid& at = laid.at("zoom-" + zoom);
        EXPECT_NEAR(at.row_height, opened.row_height * std::stod(zoom), std::stod(zoom));
        EXPECT_GE(at.page_width, at.console_width) << "the page cuts the console off";
    }
    if (zoomed.text_size > 0) {
        const std::string name = "text-size-" + std::to_string(zoomed.text_size);
        ASSERT_EQ(laid.count(name), 1u);
        const Laid& at = laid.at(name);
        // The font as many times larger as the text size is than the
        // default (16 px), to the whole pixel it is rounded to.
        EXPECT_NEAR(at.font_size, opened.font_size * zoomed.text_size / 16.0, 0.5);
        EXPECT_GE(at.page_width, at.console_width) << "the page cuts the console off";
        EXPECT_EQ(at.window_width, opened.window_width) << "the page widened the window: a phone shows it smaller";
    }
}

INSTANTIATE_TEST_SUITE_P(
    In, PageZoom,
    testing::Values(ZoomedPage{"ChromiumOnADesk", Browser::Chromium, "1280x800", "2,4", 24},
                    ZoomedPage{"ChromiumOnAPhone", Browser::Chromium, "390x844x3,touch", "1.5,2", 24},
                    ZoomedPage{"FirefoxOnADesk", Browser::Firefox, "1280x800", "2", 0}),
    [](const testing::TestParamInfo<ZoomedPage>& info) { return std::string(info.param.name); });

}  // namespace
