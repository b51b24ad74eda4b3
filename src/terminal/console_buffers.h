// Stream buffers for the show's standard output on a Unix system.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <streambuf>
#include <string>

#include "glyph_output_buffer.h"
#include "monotonic_clock.h"
#include "terminal_charset.h"

namespace qx {

// Writes to a file or a pipe: the bytes unchanged, buffered, flushed on
// request. A failed write (a closed pipe, a full disk) fails the stream, which
// then writes nothing more, while the show goes on.
class FileOutputBuffer final : public std::streambuf {
public:
    explicit FileOutputBuffer(int fd);
    ~FileOutputBuffer() override;

protected:
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    bool drain();

    int fd_;
    bool failed_ = false;
    char buffer_[8192];
};

// When the show's text is to be seen, on the show's clock.
class TextTiming {
public:
    virtual ~TextTiming() = default;
    // The moment of the show that text written now belongs to: that of the
    // sound which follows it.
    virtual ShowTime moment_of_text() const = 0;
    // The latest moment of the show whose sound has been heard by now.
    virtual ShowTime moment_heard() const = 0;
};

// Writes to a terminal, each byte the terminal must not be sent raw shown as
// a glyph of `charset` (see glyph_output_buffer.h). Each character is shown
// when the moment of the show it belongs to is heard, by `timing`: text whose
// moment has been heard goes out at once; the rest waits for show_due().
class TerminalOutputBuffer final : public GlyphOutputBuffer {
public:
    TerminalOutputBuffer(int fd, TerminalCharset charset, const TextTiming& timing);

    // Writes the text whose moment has been heard.
    void show_due();
    // The moment of the earliest text still waiting, if any.
    std::optional<ShowTime> next_moment() const;
    // Once all the text is shown: a line feed if the text left the cursor
    // inside a line. The original console's command interpreter began its
    // prompt on a fresh line; a Unix shell begins it wherever the cursor is.
    void end_line();

protected:
    bool take(const std::string& shown) override;

private:
    void show(std::size_t bytes);

    int fd_;
    const TextTiming& timing_;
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
