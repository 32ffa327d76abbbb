// Real time for the tty machine: the monotonic clock and real sleeps, paced
// as the model's tick pacing says.
#include <errno.h>
#include <time.h>

#include <chrono>

#include "platform/model/machine.h"
#include "tty_machine.h"

uint64_t machine_now_us()
{
    // steady_clock is CLOCK_MONOTONIC, the clock the sleeps are laid on.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void pacing_sleep_until(uint64_t us)
{
    if (us <= machine_now_us())
        return;
    timespec until = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void machine_sleep(uint32_t microseconds)
{
    tty_note_activity();
    pace_tick(microseconds);
}

// A port access costs nothing measurable next to a character on the wire.
void machine_io_cycle() {}
