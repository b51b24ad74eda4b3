// The show's standard output when it is a terminal.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "terminal/glyph_output_buffer.h"
#include "show/show_clock.h"
#include "terminal/terminal_charset.h"
#include "terminal/show_timing.h"

namespace qx {

// Writes to a terminal, each byte the terminal must not be sent raw shown as
// a glyph of `charset` (see glyph_output_buffer.h). Each character is
// stamped with the moment of the show it belongs to, by `timing`, and shown
// once that moment is heard: text whose moment has been heard goes out at
// once; the rest waits for show_due().
class TerminalOutputBuffer final : public GlyphOutputBuffer {
public:
    TerminalOutputBuffer(int fd, TerminalCharset charset, const ShowTiming& timing);

    // Writes the text whose moment is `heard` or before.
    void show_due(ShowTime heard);
    // The moment of the earliest text still waiting, if any.
    std::optional<ShowTime> next_moment() const;
    // Once all the text is shown: a line feed if the text left the cursor
    // inside a line, so that the shell's prompt begins on a line of its own
    // (a shell begins it wherever the cursor is).
    void end_line();

protected:
    bool take(const std::string& shown) override;

private:
    void show(std::size_t bytes);

    int fd_;
    const ShowTiming& timing_;
    bool failed_ = false;
    bool at_line_start_ = true; // after the last byte shown
    // The text waiting to be shown, as the terminal is to receive it, and
    // where each moment's part of it ends.
    std::string waiting_;
    struct Part {
        ShowTime moment;
        std::size_t end;
    };
    std::deque<Part> parts_;
};

}  // namespace qx
