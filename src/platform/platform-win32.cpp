// The show on Windows: the platform's own tone generator, the command
// interpreter's pause and the C runtime's generator, with the console as the
// runtime leaves it.
#include <cstdlib>
#include <windows.h>

#include "platform/platform.h"

namespace qx {

ShowStage::ShowStage() {}

ShowStage::~ShowStage() {}

void seed_draws(unsigned seed)
{
    std::srand(seed);
}

int draw()
{
    return std::rand();
}

void pause()
{
    std::system("Pause");
}

void tone(unsigned hertz, unsigned milliseconds)
{
    Beep(hertz, milliseconds);
}

}  // namespace qx
