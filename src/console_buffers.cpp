/*
 * Passes stream output to write_all in two ways. The file buffer collects bytes in its put area
 * and writes them when that is full, on a flush or at destruction; the terminal buffer sets no put
 * area, so its characters go through xsputn and are written before the insertion returns. In both,
 * a failed write sets failed_, and later writes are refused.
 */
#include "console_buffers.h"

#include <cstring>

#include "write_all.h"

namespace qx {

FileOutputBuffer::FileOutputBuffer(int fd) : fd_(fd)
{
    setp(buffer_, buffer_ + sizeof buffer_);
}

FileOutputBuffer::~FileOutputBuffer()
{
    drain();
}

bool FileOutputBuffer::drain()
{
    std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    // The count is taken first because setp moves pptr back to the start. Pending bytes are
    // dropped after a failure, not retried.
    setp(buffer_, buffer_ + sizeof buffer_);
    if (failed_)
        return false;
    if (pending > 0 && !write_all(fd_, buffer_, pending))
        failed_ = true;
    return !failed_;
}

FileOutputBuffer::int_type FileOutputBuffer::overflow(int_type ch)
{
    if (!drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

int FileOutputBuffer::sync()
{
    return drain() ? 0 : -1;
}

TerminalOutputBuffer::TerminalOutputBuffer(int fd, TerminalCharset charset) : fd_(fd), glyphs_(charset) {}

TerminalOutputBuffer::int_type TerminalOutputBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize TerminalOutputBuffer::xsputn(const char* text, std::streamsize count)
{
    if (failed_)
        return 0;
    // One write per insertion keeps each character visible the moment it is
    // inserted.
    char shown[512];
    std::size_t used = 0;
    for (std::streamsize i = 0; i < count; ++i) {
        // Room is checked for the longest glyph, so the copy below relies on none exceeding
        // kMaxLength.
        if (used + TerminalGlyphs::kMaxLength > sizeof shown) {
            if (!write_all(fd_, shown, used)) {
                failed_ = true;
                return 0;
            }
            used = 0;
        }
        std::string_view glyph = glyphs_[static_cast<unsigned char>(text[i])];
        std::memcpy(shown + used, glyph.data(), glyph.size());
        used += glyph.size();
    }
    if (!write_all(fd_, shown, used)) {
        failed_ = true;
        // Reports 0 even if earlier chunks were written.
        return 0;
    }
    return count;
}

}  // namespace qx
