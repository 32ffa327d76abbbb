// Real time for the tty machine: the monotonic clock and real sleeps.
#include <time.h>

#include "platform/model/machine.h"
#include "tty_machine.h"

namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr long NANOSECONDS_PER_MICROSECOND = 1000;
constexpr uint64_t GRANULARITY_US = 1000;
constexpr uint64_t MAX_LAG_US = 2000;  // a late wake-up made up by the next waits

uint64_t waits_end_us;  // where the waits so far end on the monotonic clock

}  // namespace

uint64_t machine_now_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * MICROSECONDS_PER_SECOND +
           static_cast<uint64_t>(now.tv_nsec / NANOSECONDS_PER_MICROSECOND);
}

// Like the AT BIOS, whose wait service runs on the 1024 Hz real-time clock,
// this wait has a granularity of about a millisecond: the waits are laid end
// to end on an absolute clock, and the process sleeps only once a millisecond
// or more is owed. Each 500 us tick then lasts 500 us on average, however
// late the kernel wakes us, and a polling loop wakes at most once a
// millisecond instead of at every tick.
void machine_sleep(uint32_t microseconds)
{
    tty_note_activity();
    uint64_t now = machine_now_us();
    if (waits_end_us + MAX_LAG_US < now)
        waits_end_us = now;  // time spent elsewhere is not owed to later waits
    waits_end_us += microseconds;
    if (waits_end_us < now + GRANULARITY_US)
        return;
    timespec until = {static_cast<time_t>(waits_end_us / MICROSECONDS_PER_SECOND),
                      static_cast<long>(waits_end_us % MICROSECONDS_PER_SECOND) * NANOSECONDS_PER_MICROSECOND};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// A port access costs nothing measurable next to a real line.
void machine_io_cycle() {}
