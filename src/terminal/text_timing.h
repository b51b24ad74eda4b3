// When the show's text is to be seen, on the show's clock.
#pragma once

#include "show/show_clock.h"

namespace qx {

class TextTiming {
public:
    virtual ~TextTiming() = default;
    // The moment of the show that text written now belongs to: that of the
    // sound which follows it.
    virtual ShowTime moment_of_text() const = 0;
    // The latest moment of the show whose sound has been heard by now.
    virtual ShowTime moment_heard() const = 0;
};

}  // namespace qx
