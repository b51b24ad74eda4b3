// The cross-built Windows program: one file that needs nothing but Windows'
// own DLLs, and, run under Wine, the same show as on Linux for the second in
// which it started; and the zip that hands it to Windows users.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/show_model.h"
#include "support/test_temp_dir.h"
#include "support/text_mode.h"

using namespace qx_test;

namespace {

// What Wine's command interpreter writes to stdout for "Pause", with nothing
// after it; the line end the show starts with follows it. (Windows' own cmd
// writes "Press any key to continue . . . " and a line end of its own.)
const std::string wine_pause_prompt = "Press any key to continue... ";

testing::AssertionResult runnable(const char* path)
{
    if (access(path, X_OK) == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << path << " is missing: `make windows` builds qx.exe, "
                                       << "scripts/install-deps.sh installs Wine and mingw-w64";
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

TEST(WindowsBuild, ImportsOnlyWindowsOwnDllsAndMsvcrt)
{
    ASSERT_TRUE(runnable(QX_WINDOWS_BINARY));
    ASSERT_TRUE(runnable(QX_MINGW_OBJDUMP));
    const CommandOutput result = command_output({QX_MINGW_OBJDUMP, "-p", QX_WINDOWS_BINARY});
    ASSERT_TRUE(WIFEXITED(result.exit.status) && WEXITSTATUS(result.exit.status) == 0) << "status " << result.exit.status;

    // Windows' own, among them the sound device's: COM's, the multimedia
    // class scheduler's for the sound thread, and the multimedia timers'.
    const std::set<std::string> system_dlls = {"kernel32.dll", "user32.dll", "advapi32.dll", "ntdll.dll",
                                               "msvcrt.dll",   "ole32.dll",  "avrt.dll",     "winmm.dll"};
    std::istringstream headers(result.out);
    std::set<std::string> imported;
    std::string line;
    const std::string label = "DLL Name: ";
    while (std::getline(headers, line)) {
        std::size_t at = line.find(label);
        if (at != std::string::npos)
            imported.insert(lower(line.substr(at + label.size())));
    }
    EXPECT_EQ(imported.count("kernel32.dll"), 1u);
    for (const std::string& dll : imported)
        EXPECT_EQ(system_dlls.count(dll), 1u) << "qx.exe needs " << dll << " beside it";
}

// Its header asks for the Windows it needs, Vista (6.0) or later, so that an
// older one refuses it with a message of its own.
TEST(WindowsBuild, AsksForWindowsVistaOrLater)
{
    ASSERT_TRUE(runnable(QX_WINDOWS_BINARY));
    const CommandOutput result = command_output({QX_MINGW_OBJDUMP, "-p", QX_WINDOWS_BINARY});
    ASSERT_TRUE(result.succeeded()) << result.err;
    for (const char* field : {"MajorSubsystemVersion\t6", "MinorSubsystemVersion\t0", "MajorOSystemVersion\t6"})
        EXPECT_NE(result.out.find(field), std::string::npos) << field << " is not in:\n" << result.out.substr(0, 2000);
}

// Its command line as on Linux: --version answered, and no show.
TEST(WindowsBuildUnderWine, AnswersVersionAsOnLinux)
{
    ASSERT_TRUE(runnable(QX_WINDOWS_BINARY));
    ASSERT_TRUE(runnable(QX_WINE));
    const CommandOutput result = command_output({QX_WINE, QX_WINDOWS_BINARY, "--version"});
    ASSERT_TRUE(WIFEXITED(result.exit.status)) << "status " << result.exit.status;
    EXPECT_EQ(WEXITSTATUS(result.exit.status), 0) << result.err;
    EXPECT_EQ(result.out, "qx " QX_VERSION "\r\n");
}

TEST(WindowsBuildUnderWine, WritesTheLinuxShowOfTheSecondItRan)
{
    ASSERT_TRUE(runnable(QX_WINDOWS_BINARY));
    ASSERT_TRUE(runnable(QX_WINE));
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "ctest runs this test in a Wine prefix of its own";
    // Standard input at its end, as command_output gives it: no key for the
    // pause.
    const CommandOutput result = command_output({QX_WINE, QX_WINDOWS_BINARY});

    ASSERT_TRUE(WIFEXITED(result.exit.status)) << "status " << result.exit.status;
    ASSERT_EQ(WEXITSTATUS(result.exit.status), 0) << result.err;

    std::optional<std::string> written = from_text_mode(result.out);
    ASSERT_TRUE(written.has_value()) << "stdout has a line feed that did not go through text mode";
    const std::string title = title_screen();
    ASSERT_EQ(written->substr(0, title.size() + wine_pause_prompt.size()), title + wine_pause_prompt);
    std::string show = title + written->substr(title.size() + wine_pause_prompt.size());

    long long seed = find_seed(show, static_cast<std::uint32_t>(result.exit.started_at),
                               static_cast<std::uint32_t>(result.exit.ended_at));
    EXPECT_NE(seed, -1) << "the output is no show of the seconds in which qx.exe ran";
    // With no sound device in this prefix's reach, it says so and plays
    // silently, in time: as long as its tones (and Wine's start).
    EXPECT_NE(result.err.find("qx: no sound device ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("); the show plays silently"), std::string::npos) << result.err;
    if (seed != -1) {
        const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
        EXPECT_GE(result.exit.wall_time.count(), requested) << "the show did not keep its time";
    }
}

std::string without_carriage_returns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(WindowsZip, HoldsQxExeTheReadmeAndTheLicenseOnly)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(QX_WINDOWS_ZIP))
        << QX_WINDOWS_ZIP << " is missing: `make windows` makes it";
    std::string dir = make_temp_dir();
    std::vector<std::string> argv = {QX_CMAKE, "-E", "chdir", dir, QX_CMAKE, "-E", "tar", "xf", QX_WINDOWS_ZIP};
    CommandOutput unzip = command_output(argv);
    ASSERT_TRUE(unzip.succeeded()) << describe(argv, unzip);

    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        files.insert(std::filesystem::relative(entry.path(), dir).string());
    EXPECT_EQ(files, (std::set<std::string>{"LICENSE.txt", "README.txt", "qx.exe"}));
    EXPECT_EQ(read_file(dir + "/qx.exe"), read_file(QX_WINDOWS_BINARY)) << "not the qx.exe that was built";

    // Text files as Windows shows them: every line ending in CR LF.
    const std::string readme = read_file(dir + "/README.txt");
    const std::string license = read_file(dir + "/LICENSE.txt");
    for (const std::string* text : {&readme, &license}) {
        EXPECT_EQ(text->back(), '\n');
        for (std::size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 1))
            ASSERT_TRUE(at > 0 && (*text)[at - 1] == '\r') << "a bare line feed at byte " << at;
    }
    EXPECT_EQ(without_carriage_returns(license), read_file(QX_SOURCE_DIR "/LICENSE"));
    // A README for Windows users: how to start qx.exe there, nothing of
    // Linux's make, packages or sound servers.
    EXPECT_NE(readme.find("qx.exe"), std::string::npos);
    EXPECT_NE(readme.find("plays silently"), std::string::npos);
    for (const char* linux_only : {"make run", "Debian", "PulseAudio", "PipeWire", "@"})
        EXPECT_EQ(readme.find(linux_only), std::string::npos) << linux_only;
}

// The program a user runs: no symbols and no debugging information, which
// would more than double its size.
TEST(WindowsBuild, IsStripped)
{
    std::vector<std::string> argv = {QX_MINGW_OBJDUMP, "-h", "-t", QX_WINDOWS_BINARY};
    CommandOutput sections = command_output(argv);
    ASSERT_TRUE(sections.succeeded()) << describe(argv, sections);
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << "carries debugging information";
    EXPECT_NE(sections.out.find("no symbols"), std::string::npos) << "carries its symbols";
}

}  // namespace
