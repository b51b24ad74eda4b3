// What a sound library may do on its own while an output opens, held off:
// on Unix, its lines on stderr, which are no concern of a user whose show
// plays ("Failed to load cookie file") and name the cause better than its
// error codes when none can play; and signals, in the threads it starts,
// which leave them to the show's thread. On Windows there is nothing to
// hold off. One file per platform: library_quiet-posix.cpp,
// library_quiet-win32.cpp.
#pragma once

#include <memory>
#include <string>

namespace qx {

class LibraryQuiet {
public:
    LibraryQuiet();
    ~LibraryQuiet();
    LibraryQuiet(const LibraryQuiet&) = delete;
    LibraryQuiet& operator=(const LibraryQuiet&) = delete;

    // The last line that says something of what the library wrote to
    // stderr so far, without its line break; empty if none.
    std::string last_line() const;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

}  // namespace qx
