/*
 * Turns each byte written into its glyph and passes a whole write to take() as one string.
 */
#include "terminal/glyph_output_buffer.h"

namespace qx {

GlyphOutputBuffer::int_type GlyphOutputBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    char byte = traits_type::to_char_type(ch);
    return xsputn(&byte, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize GlyphOutputBuffer::xsputn(const char* text, std::streamsize count)
{
    shown_.clear();
    for (std::streamsize i = 0; i < count; ++i)
        shown_ += glyphs_[static_cast<unsigned char>(text[i])];
    // Counts the caller's bytes, not the glyphs', which may be longer.
    return take(shown_) ? count : 0;
}

}  // namespace qx
