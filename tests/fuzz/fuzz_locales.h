// The character sets a fuzzer runs qx's terminal code under: UTF-8, ASCII,
// and others, single-byte and multibyte, each a locale of its own.
#pragma once

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/terminal_charset.h"

namespace qx_fuzz {

struct FuzzLocale {
    std::string name;
    qx::TerminalCharset charset;
    locale_t locale;
};

// The locales, C.UTF-8 first, opened at the first call and kept for the
// whole run. Latin-1, EUC-JP and GB18030 are compiled with localedef into a
// directory of their own, as users in those countries have them; those that
// cannot be made are left out, with a line on stderr.
const std::vector<FuzzLocale>& fuzz_locales();

// The locale for an input whose first byte is `choice`.
const FuzzLocale& pick(std::uint8_t choice);

}  // namespace qx_fuzz
