// What a library writes to stderr on its own while qx holds it aside.
#pragma once

#include <cstdio>
#include <string>

namespace qx {

// Sends stderr to a file of its own for as long as it lives, and puts it
// back after. The sound libraries print their own complaints there as they
// connect ("Failed to load cookie file", "mmap() failed: ..."): lines that
// are no concern of a user whose show plays, and that, when none can play,
// name the cause better than the library's error code does. Not for a
// program with other threads writing to stderr meanwhile. If no file can be
// had, stderr stays as it is.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The last line written so far that says something, without its line
    // break; empty if none.
    std::string last_line() const;

private:
    int saved_ = -1;              // stderr as it was
    std::FILE* file_ = nullptr;   // where it goes meanwhile
    int captured_ = -1;           // file_'s descriptor
};

}  // namespace qx
