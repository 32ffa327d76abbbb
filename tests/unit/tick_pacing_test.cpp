// The wait ticks of a real-time machine (pace_tick) on a fake clock, which
// moves only when the pacing sleeps or blocks: how long a run of ticks
// takes, and how often the process sleeps for it, when the line is silent,
// when a byte arrives, while a line goes out, and when sleeps end late.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/model/machine.h"

namespace {

constexpr uint32_t TICK_US = 500;
// Longer than any lag the pacing owes: each case starts as after a pause.
constexpr uint64_t PAUSE_US = 10 * 1000 * 1000;

uint64_t clock_us;
uint64_t late_us;        // every sleep and block ends this much late
uint64_t arrival_at_us;  // a byte reaches a UART then; 0: none
int waits;               // sleeps and blocks
bool handed_over;        // in the tick under way

// As the machines' sleeps: a time already past returns at once.
void wait_ends_at(uint64_t us)
{
    if (us <= clock_us)
        return;
    EXPECT_TRUE(handed_over) << "a sleep before the bytes sent went to the system";
    ++waits;
    clock_us = std::max(clock_us, us) + late_us;
}

enum tick_kind { POLL, TRANSMITTER_READY, TRANSMITTER_BUSY };

struct pacing_case {
    const char* what;
    tick_kind kind;  // what the program did before each tick
    int ticks;
    uint64_t arrival_after_us;  // from the first tick; 0: no byte
    uint64_t late_us;
    uint64_t shortest_us, longest_us;  // the ticks' time on the clock
    int most_waits;
};

const pacing_case CASES[] = {
    {"a silent line's 5000 polls take 2.5 s, waking once a batch", POLL, 5000, 0, 0, 2500000, 2550000, 51},
    {"sleeps that end late are owed by the ticks that follow", POLL, 5000, 0, 120000, 2500000, 2670500, 16},
    {"a byte in the batch ends the wait as it arrives", POLL, 1, 10000, 0, 10000, 10000, 1},
    {"a byte within the tick: the tick still lasts its 500 us", POLL, 1, 200, 0, 500, 500, 2},
    {"the tick after a byte goes on at once, as the next line's first", POLL, 2, 10000, 0, 10000, 10000, 1},
    {"a line's ticks run up to 25 ms ahead of the clock, then sleep", TRANSMITTER_READY, 100, 0, 0, 50000, 50000, 2},
    {"while the transmitter is busy, only 1 ms ahead", TRANSMITTER_BUSY, 10, 0, 0, 5000, 5000, 5},
};

// What earlier ticks left behind is history after a pause: one tick takes
// it, and the pause after it makes that tick history too.
void fresh_pacing()
{
    late_us = 0;
    arrival_at_us = 0;
    clock_us += PAUSE_US;
    pacing_note_transmitter(true);
    pace_tick(TICK_US);
    clock_us += PAUSE_US;
    waits = 0;
}

}  // namespace

uint64_t machine_now_us()
{
    return clock_us;
}

void pacing_sleep_until(uint64_t us)
{
    wait_ends_at(us);
}

// A byte due before us ends the block at its arrival, as a reader thread's
// delivery would.
void pacing_block_until(uint64_t us)
{
    if (arrival_at_us != 0 && arrival_at_us <= us) {
        EXPECT_TRUE(handed_over);
        ++waits;
        clock_us = std::max(clock_us, arrival_at_us);
        arrival_at_us = 0;
        pacing_note_arrival();
        return;
    }
    wait_ends_at(us);
}

void pacing_wake_flow() {}

void pacing_hand_over_output()
{
    handed_over = true;
}

TEST(TickPacing, KeepsTheTicksOnTheClock)
{
    for (const pacing_case& c : CASES) {
        SCOPED_TRACE(c.what);
        fresh_pacing();
        uint64_t start = clock_us;
        late_us = c.late_us;
        arrival_at_us = c.arrival_after_us == 0 ? 0 : start + c.arrival_after_us;
        for (int i = 0; i < c.ticks; ++i) {
            if (c.kind != POLL)
                pacing_note_transmitter(c.kind == TRANSMITTER_READY);
            handed_over = false;
            pace_tick(TICK_US);
        }
        EXPECT_GE(clock_us - start, c.shortest_us);
        EXPECT_LE(clock_us - start, c.longest_us);
        EXPECT_LE(waits, c.most_waits);
    }
}
