/*
 * Gathers bytes in a fixed array and passes them to write_all() through drain(), when the array
 * fills, on a flush and at destruction.
 */
#include "terminal/file_output_buffer.h"

#include <cstddef>

#include "terminal/descriptor_io.h"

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
    // Emptied before the outcome is known: after a failure the pending bytes are dropped.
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
    // Called with eof there is no byte to store, only the flush.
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

}  // namespace qx
