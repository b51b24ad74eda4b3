// What the process's limits leave too little of for a sound library to
// start: open files, or memory. A library that meets them fails in its own
// words ("Protocol error", a configuration file it could not parse), or,
// out of descriptors, writes them where stderr cannot be held aside. One
// file per platform: process_limits-posix.cpp, process_limits-win32.cpp.
#pragma once

#include <string>

namespace qx {

// Why no sound library can start, if the process cannot open a few more
// files: said before any is tried. Empty if it can.
std::string too_few_files();

// Once every output has failed: whether too little memory was the cause, as
// far as the process's limit on it can tell. Empty if not.
std::string too_little_memory();

}  // namespace qx
