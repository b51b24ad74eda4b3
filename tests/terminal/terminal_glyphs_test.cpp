// What a terminal is sent for each byte: nothing it would act on, in any
// character set, and code page 437's pictures in UTF-8.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal/terminal_glyphs.h"

using qx::TerminalCharset;
using qx::TerminalGlyphs;

namespace qx {

// Each character set by its name, in the tests' names and messages.
std::string charset_name(TerminalCharset charset)
{
    switch (charset) {
    case TerminalCharset::Utf8:
        return "Utf8";
    case TerminalCharset::Ascii:
        return "Ascii";
    default:
        return "Other";
    }
}

void PrintTo(TerminalCharset charset, std::ostream* os)
{
    *os << charset_name(charset);
}

}  // namespace qx

namespace {

bool acts_as_a_control(unsigned char byte)
{
    return byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool printable_ascii(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

// The code point of `text` if it is exactly one well-formed UTF-8 character
// of up to three bytes, or -1.
long single_utf8_character(std::string_view text)
{
    if (text.size() == 1)
        return static_cast<unsigned char>(text[0]) < 0x80 ? static_cast<unsigned char>(text[0]) : -1;
    unsigned char lead = static_cast<unsigned char>(text[0]);
    std::size_t expected = lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (text.size() != expected)
        return -1;
    long code_point = lead & (expected == 2 ? 0x1F : 0x0F);
    for (std::size_t i = 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            return -1;
        code_point = (code_point << 6) | (c & 0x3F);
    }
    return expected == 3 && code_point < 0x800 ? -1 : code_point;
}

class EveryByte : public testing::TestWithParam<TerminalCharset> {};

TEST_P(EveryByte, IsSentAsItIsOnlyIfTheTerminalShowsItOrActsOnIt)
{
    TerminalGlyphs glyphs(GetParam());
    for (unsigned value = 0; value < 256; ++value) {
        unsigned char byte = static_cast<unsigned char>(value);
        std::string_view glyph = glyphs[byte];
        ASSERT_FALSE(glyph.empty()) << "byte " << value;
        if (printable_ascii(byte) || acts_as_a_control(byte)) {
            EXPECT_EQ(glyph, std::string(1, static_cast<char>(byte))) << "byte " << value;
        } else if (GetParam() == TerminalCharset::Utf8) {
            long code_point = single_utf8_character(glyph);
            // One character, neither a C0 nor a C1 control nor DEL.
            EXPECT_TRUE(code_point >= 0x20 && !(code_point >= 0x7F && code_point < 0xA0)) << "byte " << value;
        } else {
            ASSERT_EQ(glyph.size(), 1u) << "byte " << value;
            EXPECT_TRUE(printable_ascii(static_cast<unsigned char>(glyph[0]))) << "byte " << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, EveryByte,
                         testing::Values(TerminalCharset::Utf8, TerminalCharset::Ascii, TerminalCharset::Other),
                         [](const testing::TestParamInfo<TerminalCharset>& info) { return qx::charset_name(info.param); });

TEST(Utf8Glyphs, AreTheCodePage437Pictures)
{
    TerminalGlyphs glyphs(TerminalCharset::Utf8);
    EXPECT_EQ(glyphs[0x01], "\u263A");
    EXPECT_EQ(glyphs[0x1B], "\u2190");
    EXPECT_EQ(glyphs[0x7F], "\u2302");
    EXPECT_EQ(glyphs[0x80], "\u00C7");
    EXPECT_EQ(glyphs[0x9B], "\u00A2");
    EXPECT_EQ(glyphs[0xB0], "\u2591");
    EXPECT_EQ(glyphs[0xE1], "\u00DF");
    EXPECT_EQ(glyphs[0xFF], "\u00A0");
}

TEST(AsciiStandIns, AreADotForAControlByteAndAQuestionMarkAbove127)
{
    TerminalGlyphs glyphs(TerminalCharset::Other);
    EXPECT_EQ(glyphs[0x01], ".");
    EXPECT_EQ(glyphs[0x1B], ".");
    EXPECT_EQ(glyphs[0x7F], ".");
    EXPECT_EQ(glyphs[0x9B], "?");
}

}  // namespace
