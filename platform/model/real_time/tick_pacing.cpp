// The wait ticks on a real clock.
//
// Like the AT BIOS, whose wait service runs on the 1024 Hz real-time clock,
// a tick is not slept alone: the ticks are laid end to end on an absolute
// clock, so each 500 us tick lasts 500 us on average however the process
// sleeps, and the process sleeps only when that keeps it in step. Two kinds
// of tick, told apart by what the program did since the last one:
//
// - A transmitter tick (the LSR was read since the last tick): the ticks may
//   run up to SEND_LEAD_US ahead of the clock before the process sleeps
//   them off, so a line goes out with a sleep or two instead of one a
//   character. While the transmitter was found busy, the lead is only
//   BUSY_LEAD_US: the line drains at its rate and the next look should
//   come soon.
// - A polling tick (nothing but memory looked at since the last tick: the
//   reply wait's empty polls, which only a received byte can end): the tick
//   is slept to its end on the clock, never less, so a silent line's 5000
//   polls take 2.5 s at least. Then the process sleeps on, up to
//   POLL_BATCH_US, unless a byte reaches a UART: the time slept on is owed
//   to the ticks that follow, which then return at once. A poll loop thus
//   wakes about once per batch while nothing happens, and at once when a
//   byte arrives. The tick after such a byte is a transmitter tick, as it
//   is the first of the next line when the byte ended the answer.
//
// Ticks never end before their place on the clock after a polling tick, and
// never run more than SEND_LEAD_US ahead: during a flood a tick costs what it
// costs on the PC, so the ring fills and RTS drops as it would there.
//
// A sleep here that ends late (a loaded machine, or Wine, whose waits end
// through its server) is owed by the ticks that follow, however late: only
// time spent elsewhere, beyond MAX_LAG_US, is not. Else every late batch
// would add its length to a silent line's 2.5 s.
#include <algorithm>
#include <atomic>

#include "platform/model/machine.h"

namespace {

constexpr uint64_t SEND_LEAD_US = 25000;  // a 16-byte record's line
constexpr uint64_t BUSY_LEAD_US = 1000;
constexpr uint64_t POLL_BATCH_US = 50000;
constexpr uint64_t MAX_LAG_US = POLL_BATCH_US + 2000;  // more is time spent elsewhere, not owed

uint64_t waits_end_us;  // where the ticks so far end on the clock
uint64_t woke_us;       // when the last sleep here ended

// What happened since the last tick (main flow only).
bool transmitter_polled;
bool transmitter_busy;
bool woken_by_byte;

// Bytes that reached a UART, counted by the reader threads. Both atomics stay
// sequentially consistent (the default order): see wait_for_byte.
std::atomic<uint64_t> arrivals{0};
std::atomic<bool> flow_waiting{false};
uint64_t arrivals_seen;  // main flow

// Until a byte reaches a UART or the clock reaches until_us; true if one
// arrived since the last wait.
//
// The flow stores flow_waiting, then loads arrivals; pacing_note_arrival
// adds to arrivals, then loads flow_waiting. Only with both sequentially
// consistent does one side surely see the other's store: either the flow
// finds the new count, or the reader finds the flow waiting and wakes
// it. With acquire and release alone both could load the old values, and
// the flow would sleep out its batch with a byte waiting.
bool wait_for_byte(uint64_t until_us)
{
    flow_waiting.store(true);
    uint64_t count;
    for (;;) {
        count = arrivals.load();
        uint64_t now = machine_now_us();
        if (count != arrivals_seen || now >= until_us)
            break;
        pacing_block_until(until_us);
    }
    flow_waiting.store(false);
    bool arrived = count != arrivals_seen;
    arrivals_seen = count;
    return arrived;
}

}  // namespace

void pace_tick(uint32_t microseconds)
{
    bool polling = !transmitter_polled && !woken_by_byte;
    uint64_t lead = transmitter_polled && transmitter_busy ? BUSY_LEAD_US : SEND_LEAD_US;
    transmitter_polled = false;
    woken_by_byte = false;

    uint64_t now = machine_now_us();
    if (std::max(waits_end_us, woke_us) + MAX_LAG_US < now)
        waits_end_us = now;
    waits_end_us += microseconds;
    if (!polling) {
        if (waits_end_us >= now + lead) {
            pacing_hand_over_output();
            pacing_sleep_until(waits_end_us);
            woke_us = machine_now_us();
        }
        return;
    }
    if (waits_end_us <= now)
        return;  // owed from a batch already slept
    pacing_hand_over_output();
    woken_by_byte = wait_for_byte(waits_end_us + POLL_BATCH_US);
    if (woken_by_byte)
        pacing_sleep_until(waits_end_us);  // the tick itself is never cut short
    woke_us = machine_now_us();
}

void pacing_note_transmitter(bool ready)
{
    transmitter_polled = true;
    transmitter_busy = !ready;
}

void pacing_note_arrival_in_flow()
{
    arrivals.fetch_add(1);
}

// The other half of wait_for_byte's handshake: the count first, then the
// flag, both sequentially consistent, or a wake-up can be lost.
void pacing_note_arrival()
{
    pacing_note_arrival_in_flow();
    if (flow_waiting.load())
        pacing_wake_flow();
}
