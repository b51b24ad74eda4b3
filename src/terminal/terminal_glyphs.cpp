/*
 * Builds a table that holds, for each of the 256 byte values, what a terminal is sent for it, so
 * that a lookup during a write is only an index. The constructor puts each byte in one of three
 * cases: sent as it is, sent as its picture, or replaced by an ASCII mark. For a picture,
 * cp437_glyph() finds the code point and encode_utf8() writes it into the byte's slot, giving the
 * length kept beside it.
 */
#include "terminal/terminal_glyphs.h"

#include <cstdint>

namespace qx {

namespace {

// Code page 437's pictures for bytes 0 to 31; 0 where the byte acts.
const std::uint16_t low_glyphs[32] = {
    0x0020,                                         // 0 blank
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, // 1-6 ☺ ☻ ♥ ♦ ♣ ♠
    0, 0, 0, 0,                                     // 7-10 bell, backspace, tab, line feed
    0x2642, 0x2640,                                 // 11-12 ♂ ♀
    0,                                              // 13 carriage return
    0x266B, 0x263C,                                 // 14-15 ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, // 16-21 ► ◄ ↕ ‼ ¶ §
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, // 22-27 ▬ ↨ ↑ ↓ → ←
    0x221F, 0x2194, 0x25B2, 0x25BC,                 // 28-31 ∟ ↔ ▲ ▼
};

const std::uint16_t delete_glyph = 0x2302; // 127 ⌂

// Code page 437's characters for bytes 128 to 255.
const std::uint16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The picture for `byte`, or 0 for a byte sent as it is.
std::uint16_t cp437_glyph(unsigned char byte)
{
    if (byte < 32)
        return low_glyphs[byte];
    if (byte < 127)
        return 0;
    if (byte == 127)
        return delete_glyph;
    // Entry 0 stands for byte 128: byte 0x82 reads entry 2, 0x00E9 (é).
    return high_glyphs[byte - 128];
}

// Bell, backspace, tab, line feed and carriage return: sent as they are, for
// the terminal to act on.
bool acts(unsigned char byte)
{
    // The same five bytes have 0 in low_glyphs; the two must stay in step.
    return byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Returns how many bytes it wrote to `out`, with no terminating zero. A 16-bit code point takes
// three at most, which is what a slot holds.
std::size_t encode_utf8(std::uint16_t code_point, char* out)
{
    // Of the pictures, only the blank for byte 0 is this low.
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    // Five bits, then six: 0x00E9 becomes C3 A9.
    if (code_point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code_point >> 6));
        out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    // Four bits, then six and six: 0x263A becomes E2 98 BA.
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
}

}  // namespace

TerminalGlyphs::TerminalGlyphs(TerminalCharset charset)
{
    for (unsigned value = 0; value < 256; ++value) {
        unsigned char byte = static_cast<unsigned char>(value);
        // Tested first, as cp437_glyph() gives 0 for these bytes and the next case would send a
        // NUL in their place.
        if (acts(byte) || (byte >= 32 && byte < 127)) {
            glyphs_[byte][0] = static_cast<char>(byte);
            lengths_[byte] = 1;
        } else if (charset == TerminalCharset::Utf8) {
            lengths_[byte] = static_cast<unsigned char>(encode_utf8(cp437_glyph(byte), glyphs_[byte]));
        } else {
            // Byte 127 counts as a control byte here and gets the dot.
            glyphs_[byte][0] = byte < 128 ? '.' : '?';
            lengths_[byte] = 1;
        }
    }
}

}  // namespace qx
