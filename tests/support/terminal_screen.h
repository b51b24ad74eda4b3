// What a terminal receives when qx writes to it, worked out independently of
// the program: code page 437's pictures, or their ASCII
// stand-ins, and the terminal's own CR before each LF.
#pragma once

#include <string>

namespace qx_test {

enum class ScreenCharset { Utf8, Ascii };

// The screen bytes for `text` written by qx in a locale of `charset`
// (Ascii: any character set but UTF-8).
std::string as_on_terminal(const std::string& text, ScreenCharset charset);

// A byte that may reach a terminal: printable ASCII, or bell, backspace,
// tab, line feed, carriage return.
bool harmless_on_terminal(unsigned char byte);

}  // namespace qx_test
