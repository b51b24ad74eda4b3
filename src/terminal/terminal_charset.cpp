#include "terminal/terminal_charset.h"

#include <cctype>
#include <langinfo.h>
#include <string>

namespace qx {

namespace {

// "UTF-8", "utf8" and "UTF_8" all name UTF-8: compare letters and digits only.
std::string letters_and_digits(const char* name)
{
    std::string kept;
    for (; *name != '\0'; ++name) {
        unsigned char c = static_cast<unsigned char>(*name);
        if (std::isalnum(c))
            kept += static_cast<char>(std::tolower(c));
    }
    return kept;
}

}  // namespace

TerminalCharset terminal_charset()
{
    std::string name = letters_and_digits(nl_langinfo(CODESET));
    if (name == "utf8")
        return TerminalCharset::Utf8;
    if (name == "ansix341968" || name == "ascii" || name == "usascii")
        return TerminalCharset::Ascii;
    return TerminalCharset::Other;
}

}  // namespace qx
