#include "wine_console.h"

#include <algorithm>

#include "show_model.h"

namespace qx_test {

ShownText without_console_sequences(const std::string& output)
{
    ShownText shown;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (output[at] == '\x1b' && at + 1 < output.size() && output[at + 1] == '[') {
            at += 2;
            while (at < output.size() && !(output[at] >= '@' && output[at] <= '~'))
                ++at;
            continue;
        }
        shown.text += output[at];
        shown.offsets.push_back(at);
    }
    return shown;
}

long long seed_shown(const std::string& shown, std::time_t started, std::time_t prompted,
                     const qx::TerminalGlyphs& glyphs)
{
    // The console writes what its cells hold once it has taken a write, not
    // each byte: a character that a backspace or carriage return soon after
    // writes over may never reach the terminal. So a show is told by a
    // stretch of its clicks of this many characters that do not act, with
    // no backspace or carriage return within this many bytes after them;
    // the first few such stretches, any of which will do.
    constexpr std::size_t compared = 8;
    constexpr std::size_t clear_after = 4;
    constexpr int stretches = 3;
    // The console's line ends, its own where a line wraps among them, are
    // left out.
    std::string shown_characters;
    for (char byte : shown)
        if (byte != '\r' && byte != '\n')
            shown_characters += byte;
    const std::string credits_end = "QX-Ruva!\n\n\n";
    auto acts = [&glyphs](unsigned char byte) { return byte < 32 && glyphs[byte].size() == 1; };
    for (std::time_t second = started; second <= prompted; ++second) {
        const std::string& after_pause = expected_show(static_cast<std::uint32_t>(second)).after_pause;
        std::size_t from = after_pause.find(credits_end) + credits_end.size();
        for (int tried = 0; tried < stretches && from + compared + clear_after <= after_pause.size(); ++from) {
            bool clear = true;
            for (std::size_t i = from; i < from + compared + clear_after && clear; ++i) {
                const unsigned char byte = static_cast<unsigned char>(after_pause[i]);
                clear = i < from + compared ? !acts(byte) : byte != '\b' && byte != '\r';
            }
            if (!clear)
                continue;
            std::string expected;
            for (std::size_t i = from; i < from + compared; ++i)
                expected += glyphs[static_cast<unsigned char>(after_pause[i])];
            if (shown_characters.find(expected) != std::string::npos)
                return second;
            ++tried;
            from += compared - 1;
        }
    }
    return -1;
}

std::vector<SteadyTime> letter_arrivals_under_wine(const PtyChild& terminal)
{
    const ShownText shown = without_console_sequences(terminal.output());
    const std::string lead_in = "QX-Vuviderid starts playing..\r\r\nW";
    std::size_t at = shown.text.find(lead_in);
    if (at == std::string::npos)
        return {};
    at += lead_in.size();
    // The console breaks the letters' line where the terminal's ends.
    std::vector<SteadyTime> arrivals;
    for (; at < shown.text.size() && arrivals.size() < melody_tones; ++at) {
        const char shown_byte = shown.text[at];
        if (shown_byte == '\r' || shown_byte == '\n')
            continue;
        if (shown_byte != 'e')
            return {};
        arrivals.push_back(terminal.arrival_of(shown.offsets[at]));
    }
    if (arrivals.size() < melody_tones)
        return {};
    return arrivals;
}

}  // namespace qx_test
