/*
 * Replays text character by character onto a grid of cells that grows downwards, then turns each
 * row into a marked string. The cursor is the pair x, y; y never decreases, so a row is finished
 * once it is left. Wrapping is delayed: filling the last column leaves x equal to columns, and
 * only the next character to be stored opens a new row.
 */
#include "terminal_lines.h"

#include <algorithm>

namespace qx_test {

namespace {

struct Line {
    std::vector<std::string> cells; // "" for a cell never written
    bool continued;
};

// The bytes of the UTF-8 character that starts at `at`.
std::size_t character_length(const std::string& text, std::size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // The lead byte alone gives the length: 0xC3 is below 0xE0, so 2. A character cut short by the
    // end of the text counts only the bytes that are there.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

}  // namespace

std::vector<std::string> terminal_lines(const std::string& screen, std::size_t columns)
{
    std::vector<Line> lines(1, Line{std::vector<std::string>(columns), false});
    std::size_t x = 0; // == columns: past the last column, the next character wraps
    std::size_t y = 0;
    auto next_line = [&](bool continued) {
        ++y;
        if (y == lines.size())
            lines.push_back(Line{std::vector<std::string>(columns), continued});
        x = 0;
    };
    for (std::size_t at = 0; at < screen.size();) {
        const std::size_t length = character_length(screen, at);
        const std::string character = screen.substr(at, length);
        at += length;
        if (character == "\a")
            continue;
        if (character == "\r") {
            x = 0;
        } else if (character == "\n") {
            next_line(false);
        } else if (character == "\b") {
            // With 80 columns, x = 80 after a full row becomes 79 here, then 78 below.
            x = std::min(x, columns - 1);
            if (x > 0)
                --x;
        } else if (character == "\t") {
            if (x < columns)
                x = std::min((x / 8 + 1) * 8, columns - 1);
        } else {
            if (x == columns)
                next_line(true);
            lines[y].cells[x++] = character;
        }
    }

    std::vector<std::string> shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t end = columns;
        while (end > 0 && lines[i].cells[end - 1].empty())
            --end;
        std::string text = lines[i].continued ? "+" : "|";
        for (std::size_t c = 0; c < end; ++c)
            text += lines[i].cells[c].empty() ? " " : lines[i].cells[c];
        shown.push_back(text);
    }
    while (!shown.empty() && shown.back() == "|")
        shown.pop_back();
    return shown;
}

}  // namespace qx_test
