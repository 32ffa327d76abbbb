// How a real-time machine keeps the PC's wait ticks (the BIOS wait of
// 500 us each): the policy is here, once; each real-time machine supplies
// the four hooks below. The script machine keeps virtual time instead.
#pragma once

#include <stdint.h>

// machine_sleep(): one tick of the given length.
void pace_tick(uint32_t microseconds);

// The program read the LSR and found THRE so (main flow).
void pacing_note_transmitter(bool ready);

// ---- supplied by the machine ----
// Sleeps until the monotonic clock (machine_now_us) reaches us.
void pacing_sleep_until(uint64_t us);
// Waits until a byte reaches a UART or the clock reaches until_us; true if
// a byte arrived since the last call.
bool pacing_wait_for_byte(uint64_t until_us);
// Bytes sent and kept back go to the system: the process is about to sleep.
void pacing_hand_over_lines();
