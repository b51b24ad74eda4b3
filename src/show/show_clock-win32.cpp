#include "show/show_clock.h"

#include <windows.h>
#include <timeapi.h>

namespace qx {

namespace {

using std::chrono::nanoseconds;

// CreateWaitableTimerExW's flag for a timer of high resolution, which
// mingw-w64's headers do not name.
constexpr DWORD timer_high_resolution = 0x00000002;

// Counts of the performance counter in `count` nanoseconds, without
// overflow for the machine's whole uptime.
nanoseconds counter_time(std::int64_t count)
{
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    constexpr std::int64_t per_second = 1000000000;
    return nanoseconds(count / frequency * per_second + count % frequency * per_second / frequency);
}

// The system's timer at its finest, a millisecond, for as long as the
// program runs, and back as it was at its end.
class FineSystemTimer {
public:
    FineSystemTimer() : fine_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineSystemTimer()
    {
        if (fine_)
            timeEndPeriod(1);
    }
    FineSystemTimer(const FineSystemTimer&) = delete;
    FineSystemTimer& operator=(const FineSystemTimer&) = delete;

private:
    bool fine_;
};

// Windows' own timers wake a sleeper up to a tick of the system's timer
// late (15.6 ms unless a program asked for less); one of high resolution
// (Windows 10 from version 1803) wakes it within a fraction of a
// millisecond. Where there is none, the system's timer is asked for its
// finest tick instead. Either is waited for in full: the show's pace has
// no use for spinning.
HANDLE show_timer()
{
    static const HANDLE timer = [] {
        HANDLE fine = CreateWaitableTimerExW(nullptr, nullptr, timer_high_resolution, TIMER_ALL_ACCESS);
        if (fine != nullptr)
            return fine;
        static FineSystemTimer finest_tick;
        return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    return timer;
}

}  // namespace

ShowClock::time_point ShowClock::now()
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return time_point(counter_time(count.QuadPart));
}

void sleep_until(ShowTime moment)
{
    // Waitable timers take a relative wait in units of 100 ns, negative.
    constexpr std::int64_t unit = 100;
    for (nanoseconds left = moment - ShowClock::now(); left.count() > 0; left = moment - ShowClock::now()) {
        LARGE_INTEGER due;
        due.QuadPart = -((left.count() + unit - 1) / unit);
        const HANDLE timer = show_timer();
        if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(static_cast<DWORD>(left.count() / 1000000 + 1));
            continue;
        }
        // A timer that does not go off in time (Wine's, now and then, while
        // another thread opens the sound device) is not waited for beyond
        // it: the clock is looked at again.
        WaitForSingleObject(timer, static_cast<DWORD>(left.count() / 1000000 + 2));
    }
}

}  // namespace qx
