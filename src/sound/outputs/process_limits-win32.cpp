#include "sound/outputs/process_limits.h"

namespace qx {

// Windows sets a program no limits of these kinds that its sound API meets.
std::string too_few_files()
{
    return {};
}

std::string too_little_memory()
{
    return {};
}

}  // namespace qx
