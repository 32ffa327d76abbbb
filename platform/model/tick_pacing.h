// How a real-time machine keeps the PC's wait ticks (the BIOS wait of
// 500 us each): the policy is here, once; each real-time machine supplies
// the four hooks below. The script machine keeps virtual time instead.
#pragma once

#include <stdint.h>

// machine_sleep(): one tick of the given length.
void pace_tick(uint32_t microseconds);

// The program read the LSR and found THRE so (main flow).
void pacing_note_transmitter(bool ready);

// A byte reached a UART (a line thread).
void pacing_note_arrival();
// The waiting flow delivered a byte itself, in pacing_block_until.
void pacing_note_arrival_in_flow();

// ---- supplied by the machine ----
// Sleeps until the monotonic clock (machine_now_us) reaches us.
void pacing_sleep_until(uint64_t us);
// Sleeps until pacing_wake_flow() is called or the clock reaches us (in
// whole milliseconds: up to one late); may return early, and may deliver a
// byte that arrived itself.
void pacing_block_until(uint64_t us);
// Ends the main flow's pacing_block_until (a line thread).
void pacing_wake_flow();
// Bytes sent and kept back go to the system: the process is about to sleep.
void pacing_hand_over_lines();
