// Preloaded into qx by tests (LD_PRELOAD) to pick the second a show starts
// in, and with it the show: time() answers QX_FIXED_TIME when it is set.
// Only time() changes; every clock that paces the show runs as it does.
#include <cstdlib>
#include <ctime>

extern "C" time_t time(time_t* result)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    if (const char* fixed = std::getenv("QX_FIXED_TIME"))
        seconds = static_cast<time_t>(std::strtoll(fixed, nullptr, 10));
    if (result != nullptr)
        *result = seconds;
    return seconds;
}
