// The Windows program on a console, under Wine in a pseudo-terminal (Wine's
// console passes what the program writes on to the terminal, in its
// character set): every byte of the show that would act as a console
// command shown as its code page 437 picture, as the show was seen on the
// consoles it was written for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string_view>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_server.h"
#include "support/test_temp_dir.h"
#include "terminal/terminal_glyphs.h"

using namespace qx_test;

namespace {

using std::chrono::seconds;

// The longest Wine takes to start a program.
constexpr std::time_t wine_start_seconds = 3;

// The pictures that `text` holds, of the bytes below 32 and of 127, each
// once. (Wine's console redraws a line now and then: how often each is seen
// says nothing.)
std::set<std::string_view> pictures_in(const std::string& text, const qx::TerminalGlyphs& glyphs)
{
    std::set<std::string_view> found;
    for (int byte = 0; byte < 128; ++byte) {
        const std::string_view glyph = glyphs[static_cast<unsigned char>(byte)];
        if (glyph.size() > 1 && text.find(glyph) != std::string::npos)
            found.insert(glyph);
    }
    return found;
}

// The pictures of the bytes of `after_pause` that are shown as pictures.
std::set<std::string_view> pictures_of(const std::string& after_pause, const qx::TerminalGlyphs& glyphs)
{
    std::set<std::string_view> pictures;
    for (unsigned char byte : after_pause)
        if (glyphs[byte].size() > 1)
            pictures.insert(glyphs[byte]);
    return pictures;
}

TEST(WindowsShowUnderWineOnATerminal, ShowsEveryByteThatWouldActAsAConsoleCommandAsItsPicture)
{
    ASSERT_EQ(access(QX_WINDOWS_BINARY, X_OK), 0) << QX_WINDOWS_BINARY << " is missing: `make windows` builds it";
    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::PulseAudioNoRewinds, dir + "/server");
    std::vector<std::string> environment = server.client_environment();
    // A UTF-8 terminal, which Wine's console writes the pictures to in
    // UTF-8.
    environment.push_back("LC_ALL=C.UTF-8");
    const std::time_t started = std::time(nullptr);
    PtyChild show({QX_WINE, QX_WINDOWS_BINARY}, environment);
    ASSERT_TRUE(show.wait_for("Press any key", std::chrono::milliseconds(seconds(60)))) << show.output();
    show.type("x");
    const int status = show.wait_exit(std::chrono::milliseconds(seconds(120)));
    const std::time_t ended = std::time(nullptr);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string& output = show.output();
    ASSERT_NE(output.find("QX-Ruva!"), std::string::npos);

    // What reaches the terminal raw: Wine's own control sequences (ESC [
    // ...) and the five bytes that act on a console as on a terminal (bell,
    // backspace, tab, line feed, carriage return), nothing else below 32.
    const std::string bare = std::regex_replace(output, std::regex("\x1b\\[[0-9;?]*[@-~]"), "");
    for (std::size_t at = 0; at < bare.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(bare[at]);
        ASSERT_TRUE(byte >= 32 || byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r')
            << "byte " << static_cast<int>(byte) << " reached the terminal raw at " << at;
    }
    // Every other control byte of the show as its picture: those of the
    // show of the second it started in (Wine takes a second or two to start
    // it).
    const qx::TerminalGlyphs glyphs(qx::TerminalCharset::Utf8);
    const std::set<std::string_view> shown = pictures_in(output, glyphs);
    bool matched = false;
    for (std::time_t second = started; second <= std::min(ended, started + wine_start_seconds) && !matched; ++second)
        matched = shown == pictures_of(expected_show(static_cast<std::uint32_t>(second)).after_pause, glyphs);
    EXPECT_TRUE(matched) << shown.size() << " pictures on the terminal, not those of the show of a second it started in";
}

}  // namespace
