// Where a key ends, byte by byte, for the sequences terminals send.
#include <gtest/gtest.h>

#include <string>

#include "terminal/terminal_key.h"

using qx::KeyParser;
using qx::TerminalCharset;

namespace {

struct KeyCase {
    const char* name;
    // Never empty, since the test takes its last byte with back().
    std::string bytes; // one whole key
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages instead of
// the raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholeKey : public testing::TestWithParam<KeyCase> {};

TEST_P(WholeKey, EndsAtItsLastByteInUtf8AndAscii)
{
    // Ascii is held to the same ends as Utf8, so the two bytes of \xc3\xa9 must count as one key
    // there too.
    for (TerminalCharset charset : {TerminalCharset::Utf8, TerminalCharset::Ascii}) {
        KeyParser key(charset);
        const std::string& bytes = GetParam().bytes;
        // For \x1b[15~ add() must return false four times, then true at the ~; a one-byte key
        // skips this loop.
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            ASSERT_FALSE(key.add(static_cast<unsigned char>(bytes[i]))) << "ended after byte " << i;
        EXPECT_TRUE(key.add(static_cast<unsigned char>(bytes.back()))) << "goes on after its last byte";
    }
}

// In \x1b[[A the second [ must not end the key, though it lies in the range of a sequence's final
// bytes; in \xe2x the x ends a character that still lacked two bytes.
INSTANTIATE_TEST_SUITE_P(
    Keys, WholeKey,
    testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\n"}, KeyCase{"CtrlD", "\x04"},
                    KeyCase{"Backspace", "\x7f"}, KeyCase{"TwoByteLetter", "\xc3\xa9"},
                    KeyCase{"ThreeByteSign", "\xe2\x82\xac"}, KeyCase{"FourByteEmoji", "\xf0\x9f\x98\x80"},
                    KeyCase{"ArrowUp", "\x1b[A"}, KeyCase{"ArrowUpApplicationMode", "\x1bOA"},
                    KeyCase{"CtrlArrowUp", "\x1b[1;5A"}, KeyCase{"F1", "\x1bOP"}, KeyCase{"ShiftF1", "\x1bO2P"},
                    KeyCase{"F5", "\x1b[15~"}, KeyCase{"F1OnTheLinuxConsole", "\x1b[[A"},
                    KeyCase{"ShiftTab", "\x1b[Z"}, KeyCase{"PageUp", "\x1b[5~"}, KeyCase{"AltX", "\x1bx"},
                    KeyCase{"AltUtf8Letter", "\x1b\xc3\xa9"}, KeyCase{"AltEscape", "\x1b\x1b"},
                    KeyCase{"Utf8CutShortByAnotherByte", "\xe2x"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
