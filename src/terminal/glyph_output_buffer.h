// The show's standard output bound for a terminal: each byte the terminal
// must not be sent raw turned into a glyph of its character set (see
// terminal_glyphs.h). What becomes of the text is the subclass's: on a
// terminal or Windows' console it waits for its sound, on the web page it
// goes to the page's terminal at once.
#pragma once

#include <streambuf>
#include <string>

#include "terminal/terminal_glyphs.h"

namespace qx {

class GlyphOutputBuffer : public std::streambuf {
public:
    explicit GlyphOutputBuffer(TerminalCharset charset) : glyphs_(charset) {}

protected:
    // Takes the text of one write, as the terminal is to receive it. False
    // if the output has failed, which fails the write.
    virtual bool take(const std::string& shown) = 0;

    int_type overflow(int_type ch) final;
    std::streamsize xsputn(const char* text, std::streamsize count) final;

private:
    TerminalGlyphs glyphs_;
    std::string shown_; // reused from write to write
};

}  // namespace qx
