// The character sets a fuzzer runs qx's terminal code under: UTF-8, ASCII,
// and multibyte sets of other kinds, each a locale of its own.
#pragma once

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal_charset.h"

namespace qx_fuzz {

struct FuzzLocale {
    std::string name;
    qx::TerminalCharset charset;
    locale_t locale;
};

// Compiles the locales that are not installed into a directory of their own
// (with localedef, as users in those countries have them) and opens them
// all. Locales that cannot be made here are left out, with a line on stderr.
std::vector<FuzzLocale> open_fuzz_locales();

// The locale for an input whose first byte is `choice`.
const FuzzLocale& pick(const std::vector<FuzzLocale>& locales, std::uint8_t choice);

}  // namespace qx_fuzz
