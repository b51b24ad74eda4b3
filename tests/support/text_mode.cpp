/*
 * Copies the text and, at each line feed, drops the carriage return copied just before it, so
 * "\r\r\n" comes out as "\r\n".
 */
#include "text_mode.h"

namespace qx_test {

std::optional<std::string> from_text_mode(const std::string& written)
{
    std::string original;
    original.reserve(written.size());
    for (char c : written) {
        if (c == '\n') {
            if (original.empty() || original.back() != '\r')
                return std::nullopt;
            original.pop_back();
        }
        original += c;
    }
    return original;
}

}  // namespace qx_test
