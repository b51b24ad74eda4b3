/*
 * Maps each byte of a text to what the terminal gets: a byte in the glyph table becomes its
 * picture in UTF-8 or a dot, a line feed gains a carriage return, and the rest pass unchanged. A
 * separate check judges single bytes by range, without using the table.
 */
#include "terminal_screen.h"

#include <map>

namespace qx_test {

namespace {

std::string utf8(unsigned code_point)
{
    std::string s;
    if (code_point < 0x80) {
        s += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        s += static_cast<char>(0xC0 | (code_point >> 6));
        s += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        // Three bytes carry 16 bits, enough for every glyph in the table: 0x263A becomes E2 98 BA.
        s += static_cast<char>(0xE0 | (code_point >> 12));
        s += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return s;
}

// Code page 437's glyphs for the control characters that are shown, not acted on.
const std::map<char, unsigned> glyphs = {
    {1, 0x263A},  {2, 0x263B},  {3, 0x2665},  {4, 0x2666},  {5, 0x2663},  {6, 0x2660},  {11, 0x2642},
    {12, 0x2640}, {14, 0x266B}, {15, 0x263C}, {16, 0x25BA}, {17, 0x25C4}, {18, 0x2195}, {19, 0x203C},
    {20, 0x00B6}, {21, 0x00A7}, {22, 0x25AC}, {23, 0x21A8}, {24, 0x2191}, {25, 0x2193}, {26, 0x2192},
    {27, 0x2190}, {28, 0x221F}, {29, 0x2194}, {30, 0x25B2}, {31, 0x25BC},
};

}  // namespace

std::string as_on_terminal(const std::string& text, ScreenCharset charset)
{
    std::string screen;
    for (char c : text) {
        // Codes 7 to 10 and 13 have no entry, so bell, backspace, tab and the line ends fall
        // through to the branches below.
        auto glyph = glyphs.find(c);
        if (glyph != glyphs.end())
            screen += charset == ScreenCharset::Utf8 ? utf8(glyph->second) : ".";
        else if (c == '\n')
            screen += "\r\n";
        else
            screen += c;
    }
    return screen;
}

bool harmless_on_terminal(unsigned char byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n'
           || byte == '\r';
}

}  // namespace qx_test
