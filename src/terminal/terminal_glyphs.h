// How the show's bytes appear on a terminal: every byte as a picture from
// code page 437, but for bell, backspace, tab, line feed and carriage
// return, which act as controls. A Unix terminal acts on the
// other control bytes too (ESC starts sequences that can switch character
// sets, retitle the window or make the terminal type answers into the
// shell), and one in 8-bit mode takes bytes 0x80 to 0x9F as commands. So
// only printable ASCII and those five bytes reach a terminal as they are;
// every other byte is sent as a glyph the terminal's character set can show:
// - UTF-8: the byte's code page 437 picture (☺ ♥ ♫ ← ...), one column wide;
// - any other character set: "." for a control byte and "?" for a byte from
//   0x80 up, plain ASCII, which every terminal shows as itself.
#pragma once

#include <string_view>

#include "terminal/terminal_charset.h"

namespace qx {

class TerminalGlyphs {
public:
    explicit TerminalGlyphs(TerminalCharset charset);

    // What the terminal is sent for `byte`: the byte itself or its glyph.
    std::string_view operator[](unsigned char byte) const
    {
        return std::string_view(glyphs_[byte], lengths_[byte]);
    }

    // The most bytes one glyph takes.
    static constexpr std::size_t max_length = 3;

private:
    char glyphs_[256][max_length];
    unsigned char lengths_[256];
};

}  // namespace qx
