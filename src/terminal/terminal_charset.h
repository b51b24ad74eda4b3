// The character set of the terminal, taken from the locale as every program
// on it takes it (LC_ALL, LC_CTYPE, LANG).
#pragma once

namespace qx {

enum class TerminalCharset {
    Utf8,  // UTF-8
    Ascii, // the C and POSIX locales: 7-bit ASCII, nothing said about higher bytes
    Other, // any other character set: Latin-1, KOI8-R, EUC-JP, ...
};

// The character set of the current LC_CTYPE locale. The program puts the
// user's locale in place (setlocale(LC_CTYPE, "")) before it asks.
TerminalCharset terminal_charset();

}  // namespace qx
