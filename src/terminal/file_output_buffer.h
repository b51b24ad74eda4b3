// The show's standard output when it is a file or a pipe.
#pragma once

#include <streambuf>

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

}  // namespace qx
