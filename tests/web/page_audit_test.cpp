// The page as the web's own audit tools see it, served as `make serve`
// serves it, in headless Chromium: Lighthouse finds nothing in any of its
// scored categories (performance, accessibility, best practices, SEO) on a
// desk or a phone (tests/web/lighthouse_in_browser.js); and through a whole
// show with its sound (tests/web/accessibility_in_browser.js), axe-core
// finds nothing at the prompt, in the middle of the show or after it, and
// the browser's accessibility tree, which a screen reader reads, holds the
// page's heading, the title and the prompt as they read, each of the show's
// milestones told as it comes, and after the show every row of it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/browser_show.h"
#include "support/file_text.h"
#include "support/show_model.h"
#include "support/sound_server.h"
#include "support/test_temp_dir.h"
#include "terminal/pause_prompt.h"

using namespace qx_test;

namespace {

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

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A name as the driver writes it, a JSON string, read back; the names the
// page gives hold no control characters.
std::string unquoted(const std::string& quoted)
{
    std::string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        text += quoted[i];
    }
    return text;
}

struct TreeNode {
    std::size_t depth;
    std::string role;
    std::string name;
};

// The tree as the driver writes it: a node a line, its role and name,
// indented two blanks a level.
std::vector<TreeNode> read_tree(const std::string& path)
{
    std::vector<TreeNode> nodes;
    const std::regex node_line(R"(^( *)(\S+) (".*")$)");
    for (const std::string& line : read_lines(path)) {
        std::smatch match;
        if (std::regex_match(line, match, node_line))
            nodes.push_back({static_cast<std::size_t>(match[1].length()) / 2, match[2], unquoted(match[3])});
    }
    return nodes;
}

// The texts inside the first node of `role` named `name`, in order.
std::vector<std::string> texts_in(const std::vector<TreeNode>& tree, const std::string& role, const std::string& name)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].role != role || tree[i].name != name)
            continue;
        for (std::size_t j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth; ++j)
            if (tree[j].role == "StaticText")
                texts.push_back(tree[j].name);
        break;
    }
    return texts;
}

bool has_node(const std::vector<TreeNode>& tree, const std::string& role, const std::string& name)
{
    for (const TreeNode& node : tree)
        if (node.role == role && node.name == name)
            return true;
    return false;
}

// A show's rows as the tree holds them: each row's text, the empty ones
// left out (a screen reader has nothing to read there).
std::vector<std::string> rows_read(const std::vector<std::string>& lines)
{
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        if (line.size() > 1)
            rows.push_back(line.substr(1));
    return rows;
}

TEST(PageAudits, LighthouseFindsNothingInAnyCategoryOnADeskOrAPhone)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_browser_driver(QX_LIGHTHOUSE_DRIVER,
                                 {"--page", QX_WEB_PAGE, "--browser", program(Browser::Chromium), "--out", dir + "/out"},
                                 dir),
              "");
    SCOPED_TRACE("Lighthouse's reports are in " + dir + "/out");
    const std::map<std::string, std::string> found = read_values(dir + "/out/lighthouse.txt");
    for (const char* form : {"desk", "phone"}) {
        for (const char* category : {"performance", "accessibility", "best-practices", "seo"}) {
            const std::string name = std::string(form) + "_" + category;
            ASSERT_EQ(found.count(name), 1u) << name;
            EXPECT_EQ(found.at(name), "100") << name;
        }
        EXPECT_EQ(found.at(std::string(form) + "_failed"), "") << form;
    }
}

struct AccessibleScreen {
    const char* name;
    const char* viewport;
};

void PrintTo(const AccessibleScreen& screen, std::ostream* os)
{
    *os << screen.name;
}

class PageAccessibility : public testing::TestWithParam<AccessibleScreen> {};

TEST_P(PageAccessibility, AScreenReaderHearsTheTitleThePromptEachMilestoneAndTheWholeShowAndAxeFindsNothing)
{
    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
    const std::string out = dir + "/out";
    ASSERT_EQ(run_browser_driver(QX_ACCESSIBILITY_DRIVER,
                                 {"--page", QX_WEB_PAGE, "--browser", program(Browser::Chromium), "--viewport",
                                  GetParam().viewport, "--out", out},
                                 dir, {"PULSE_SERVER=" + server.address()}),
              "");
    SCOPED_TRACE("what the browser held is in " + out);

    const std::map<std::string, std::string> axe = read_values(out + "/axe.txt");
    for (const char* moment : {"prompt", "show", "ended"}) {
        ASSERT_EQ(axe.count(moment), 1u) << moment;
        EXPECT_EQ(axe.at(moment), "") << "axe-core at " << moment;
    }

    // The seed: the one of the page's seconds whose show the tree holds.
    const std::map<std::string, std::string> result = read_values(out + "/result.txt");
    EXPECT_EQ(result.at("state"), "ended");
    const std::vector<TreeNode> end = read_tree(out + "/tree-end.txt");
    const std::vector<std::string> held = texts_in(end, "region", "Console: the whole show, to scroll back through");
    long long seed = -1;
    for (auto candidate = std::stoul(result.at("seed_first")); candidate <= std::stoul(result.at("seed_last"));
         ++candidate)
        if (held == rows_read(expected_page_lines(static_cast<std::uint32_t>(candidate))))
            seed = candidate;
    ASSERT_NE(seed, -1) << "after the show the tree holds no show of the page's seconds, but " << held.size()
                        << " rows";
    const Show show = expected_show(static_cast<std::uint32_t>(seed));

    // At the prompt: the heading, and the title and the prompt as the
    // console shows them.
    const std::vector<TreeNode> prompt = read_tree(out + "/tree-prompt.txt");
    EXPECT_TRUE(has_node(prompt, "heading", "qx: a show of text and sound"));
    std::vector<std::string> title = rows_read(expected_page_lines(static_cast<std::uint32_t>(seed)));
    title.resize(17);
    EXPECT_EQ(title.back(), qx::pause_prompt);
    EXPECT_EQ(texts_in(prompt, "region", "Console"), title);

    // Each milestone told about when it is heard, counted from the first:
    // the announcement and the melody as the show begins (once the sound
    // server plays the page's new stream), the credits and the clicks once
    // the melody has played, their end with the show's.
    struct Milestone {
        std::string text;
        double seconds; // after the show's beginning
    };
    const double melody = show.melody_milliseconds() / 1000.0;
    const double whole = show.total_milliseconds() / 1000.0;
    const std::vector<Milestone> milestones = {
        {"You are elite! You deserve a great song! QX-Vuviderid starts playing.. The melody begins: a letter with each "
         "tone.",
         0},
        {"W, e 200 times, Brought to you by the famous QX-Ruva! The clicks begin: a random character with each.",
         melody},
        {"The clicks have ended.", whole},
        {"The show has ended.", whole},
    };
    std::map<std::string, double> told;
    for (const std::string& line : read_lines(out + "/announced.txt")) {
        const std::size_t blank = line.find(' ');
        told.emplace(line.substr(blank + 1), std::stod(line.substr(0, blank)));
    }
    ASSERT_EQ(told.count(milestones[0].text), 1u) << read_file(out + "/announced.txt");
    const double begun = told.at(milestones[0].text);
    for (const Milestone& milestone : milestones) {
        ASSERT_EQ(told.count(milestone.text), 1u) << "not told: " << milestone.text << "\n"
                                                  << read_file(out + "/announced.txt");
        // Within a second: the tree is read four times a second, and the
        // page shows what is heard.
        EXPECT_NEAR(told.at(milestone.text) - begun, milestone.seconds, 1.0) << milestone.text;
    }
}

INSTANTIATE_TEST_SUITE_P(In, PageAccessibility,
                         testing::Values(AccessibleScreen{"ChromiumOnADesk", "1280x800"},
                                         AccessibleScreen{"ChromiumOnAPhone", "390x844x3,touch"}),
                         [](const testing::TestParamInfo<AccessibleScreen>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
