// Real time for the tty machine: the monotonic clock and real sleeps.
#include <errno.h>
#include <time.h>

#include "machine.h"
#include "tty_machine.h"

namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr long NANOSECONDS_PER_MICROSECOND = 1000;

}  // namespace

uint64_t machine_now_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * MICROSECONDS_PER_SECOND +
           static_cast<uint64_t>(now.tv_nsec / NANOSECONDS_PER_MICROSECOND);
}

void machine_sleep(uint32_t microseconds)
{
    tty_note_activity();
    timespec pause = {static_cast<time_t>(microseconds / MICROSECONDS_PER_SECOND),
                      static_cast<long>(microseconds % MICROSECONDS_PER_SECOND) * NANOSECONDS_PER_MICROSECOND};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
    }
}

// A port access costs nothing measurable next to a real line.
void machine_io_cycle() {}
