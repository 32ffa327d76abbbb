// Real time for the Windows machine: the performance counter and a
// high-resolution waitable timer.
//
// As on the AT, whose BIOS wait runs on the 1024 Hz real-time clock, a wait
// has a granularity of about a millisecond: the waits are laid end to end
// on the absolute clock, and the process sleeps only once a millisecond or
// more is owed. Each 500 us tick then lasts 500 us on average. A sleep
// shorter than a millisecond would return at once here (Sleep and
// sleep_for round it down to none), so short waits are never slept alone.
#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr uint64_t GRANULARITY_US = 1000;
constexpr uint64_t MAX_LAG_US = 2000;  // a late wake-up made up by the next waits
constexpr LONGLONG HUNDRED_NS_PER_US = 10;

// Windows 10 1803 and later; mingw-w64's headers do not name it yet.
constexpr DWORD WAITABLE_TIMER_HIGH_RESOLUTION = 0x2;

uint64_t waits_end_us;  // where the waits so far end on the clock

HANDLE wait_timer()
{
    static HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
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

void machine_sleep(uint32_t microseconds)
{
    win_note_activity();
    uint64_t now = machine_now_us();
    if (waits_end_us + MAX_LAG_US < now)
        waits_end_us = now;  // time spent elsewhere is not owed to later waits
    waits_end_us += microseconds;
    if (waits_end_us < now + GRANULARITY_US)
        return;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(waits_end_us - now) * HUNDRED_NS_PER_US;  // relative
    if (SetWaitableTimer(wait_timer(), &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(wait_timer(), INFINITE);
    else
        Sleep(static_cast<DWORD>((waits_end_us - now) / GRANULARITY_US));
}

// A port access costs nothing measurable next to a real line.
void machine_io_cycle() {}
