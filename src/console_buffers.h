// Stream buffers for the show's standard output on a Unix system.
#pragma once

#include <streambuf>

#include "terminal_glyphs.h"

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

// Writes to a terminal: every character at once, each byte the terminal
// must not be sent raw shown as a glyph of `charset` (see terminal_glyphs.h).
class TerminalOutputBuffer final : public std::streambuf {
public:
    TerminalOutputBuffer(int fd, TerminalCharset charset);

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    int fd_;
    TerminalGlyphs glyphs_;
    bool failed_ = false;
};

}  // namespace qx
