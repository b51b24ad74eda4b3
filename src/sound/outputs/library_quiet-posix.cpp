/*
 * Ties blocked signals and captured stderr to the object's lifetime through two guards.
 */
#include "sound/outputs/library_quiet.h"

#include "sound/outputs/stderr_capture.h"
#include "threads/signals_blocked.h"

namespace qx {

struct LibraryQuiet::Held {
    SignalsBlocked signals;
    StderrCapture stderr_lines;
};

LibraryQuiet::LibraryQuiet() : held_(std::make_unique<Held>()) {}

// Defaulted here because unique_ptr needs Held complete to delete it.
LibraryQuiet::~LibraryQuiet() = default;

std::string LibraryQuiet::last_line() const
{
    return held_->stderr_lines.last_line();
}

}  // namespace qx
