// Real time for the Windows machine: the performance counter and a
// high-resolution waitable timer, paced as the model's tick pacing says.
// A sleep shorter than a millisecond would return at once here (Sleep and
// sleep_for round it down to none), so the timer takes the waits.
#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr uint64_t US_PER_MS = 1000;
constexpr LONGLONG HUNDRED_NS_PER_US = 10;

// Windows 10 1803 and later; mingw-w64's headers do not name it yet.
constexpr DWORD WAITABLE_TIMER_HIGH_RESOLUTION = 0x2;

HANDLE wait_timer()
{
    static HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        return t != nullptr ? t : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    return timer;
}

}  // namespace

uint64_t machine_now_us()
{
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    return ticks / frequency * MICROSECONDS_PER_SECOND + ticks % frequency * MICROSECONDS_PER_SECOND / frequency;
}

void pacing_sleep_until(uint64_t us)
{
    uint64_t now = machine_now_us();
    if (us <= now)
        return;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(us - now) * HUNDRED_NS_PER_US;  // relative
    if (SetWaitableTimer(wait_timer(), &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(wait_timer(), INFINITE);
    else
        Sleep(static_cast<DWORD>((us - now + US_PER_MS - 1) / US_PER_MS));
}

void machine_sleep(uint32_t microseconds)
{
    win_note_activity();
    pace_tick(microseconds);
}

// A port access costs nothing measurable next to a character on the wire.
void machine_io_cycle() {}
