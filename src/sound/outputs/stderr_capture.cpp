#include "sound/outputs/stderr_capture.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

// Only the end is read: the last line is what is wanted, and a library in
// trouble may have written a lot.
constexpr off_t tail_bytes = 4096;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

StderrCapture::StderrCapture()
{
    // A file that no name reaches, gone once closed.
    file_ = std::tmpfile();
    if (file_ == nullptr)
        return;
    captured_ = fileno(file_);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved_ < 0 || dup2(captured_, STDERR_FILENO) < 0) {
        if (saved_ >= 0)
            close(saved_);
        std::fclose(file_);
        file_ = nullptr;
        saved_ = captured_ = -1;
    }
}

StderrCapture::~StderrCapture()
{
    if (saved_ < 0)
        return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::fclose(file_);
}

std::string StderrCapture::last_line() const
{
    struct stat status;
    if (captured_ < 0 || fstat(captured_, &status) != 0)
        return {};
    const off_t start = std::max(off_t{0}, status.st_size - tail_bytes);
    std::string tail(static_cast<std::size_t>(status.st_size - start), '\0');
    const ssize_t got = pread(captured_, tail.data(), tail.size(), start);
    tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!tail.empty() && is_blank(tail.back()))
        tail.pop_back();
    const std::size_t line_start = tail.find_last_of('\n');
    std::string line = line_start == std::string::npos ? tail : tail.substr(line_start + 1);
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first]))
        ++first;
    return line.substr(first);
}

}  // namespace qx
