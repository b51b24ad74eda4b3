#include "sound/outputs/library_quiet.h"

namespace qx {

// WASAPI writes nothing of its own, and Windows sends no signals to threads.
struct LibraryQuiet::Held {};

LibraryQuiet::LibraryQuiet() = default;

LibraryQuiet::~LibraryQuiet() = default;

std::string LibraryQuiet::last_line() const
{
    return {};
}

}  // namespace qx
