// What a host machine supplies around the model: the device behind each
// UART, time, the operator's keyboard and console, and the process end.
// Three machines implement it, one chosen at link time for each program:
// the script machine (platform/script: virtual time, for tests), the tty
// machine (platform/tty: real time, termios) and the Windows machine
// (platform/windows: real time, Win32 COM ports). The two real-time
// machines share model/real_time/: the wait ticks (tick_pacing.cpp), whose
// hooks they supply (the last section), and the byte delivery of their
// reader threads (byte_delivery.h).
//
// ---- How the host runs concurrently ----
//
// Threads. The script machine has one: everything below happens on it, in
// order. Each real-time machine has
// - the main flow: the program (application, driver) and whatever it calls;
// - a reader thread per port whose device is open with DTR on: it reads the
//   device and delivers each byte to the UART (tty_receive.cpp,
//   win_receive.cpp);
// - a thread that takes a break: on the tty machine the one that waits for
//   the break signals (tty_signals.cpp), on Windows the system's thread for
//   console control events (win_break.cpp);
// - on Windows, while standard input is a pipe or a file, a thread that
//   reads it for the key tests (win_console.cpp).
//
// Locks, and what each guards:
// - the CPU lock (cpu_lock(), recursive): the whole model (UART registers,
//   the 8259, the vectors, the interrupt flag) and each machine's table of
//   ports (tty_port, win_port), as far as no lock below names a field. The
//   model calls the device side with it held. The main flow holds it from
//   interrupts_off to interrupts_on, as the PC's CLI keeps the interrupt
//   out; every model call takes it for its own length.
// - tty, per port, reading: held from a read of the device until the bytes
//   read have reached the UART, so they reach it in order, whoever read
//   them; it guards the bytes carried from the waiting flow to the reader.
// - per port, the byte delivery's handover (and its condition): whether
//   RBR was read, whether the reader waits for that, and the setting of
//   its stop.
// - the transcript's writing: one record at a time.
// - tty terminal_mutex, Windows console_mutex: the terminal's or console's
//   modes, which the main flow switches and a break puts back.
// - Windows piped_mutex: the bytes read from piped standard input.
// - ending (tty and Windows): one way out of the process; the exit or the
//   break that takes it keeps it until the process ends.
//
// Lock order: ending, then the CPU lock, then reading, then handover; the
// transcript's writing and the terminal's and console's locks come last and
// hold nothing else. Two edges are try-locks, and must stay so:
// - a reader holds reading and only tries the CPU lock, retrying until it
//   is stopped: a release holds the CPU lock while it joins the reader;
// - the waiting flow holds the CPU lock and only tries reading: a reader
//   holds reading while it waits for RBR to be read, which only the program
//   does.
//
// Where the receive interrupt runs: update_interrupts() runs the handler on
// whichever thread changed the interrupt state, under the CPU lock, so
// rx_interrupt() may run on
// - a reader thread, when it delivers a byte;
// - the waiting flow, when it takes a byte itself (the tty machine's
//   pacing_block_until);
// - the main flow, at an IMR write that unmasks a request, an EOI that ends
//   the one in service, interrupts_on, or a UART register write that raises
//   the line (IER, MCR);
// - a break's thread, as the driver's close writes the UART and the 8259.
// The handler must therefore share with the main flow only what the driver
// makes atomic (serial/irq_shared.h), as on the PC, where it comes between
// any two instructions.
//
// Wake channels, each with one waiter:
// - to the waiting flow: an eventfd (tty) or an auto-reset event (Windows),
//   written by pacing_wake_flow() when a reader delivers a byte while the
//   flow waits;
// - to a tty reader: its wake_fd, written to stop it, to hand it bytes the
//   flow read behind the one it took, or when the flow passed over a byte
//   because RBR was full; on Windows, the stop event;
// - to a reader waiting for RBR to be read: the byte delivery's condition,
//   signalled by device_rbr_read() and by a stop;
// - a byte arriving on a tty device: the device is in two epoll sets, the
//   waiting flow's and its reader's, both with EPOLLEXCLUSIVE, so that one
//   byte wakes one of them. The kernel does not promise to wake the flow
//   first. When the reader wakes, it delivers the byte and wakes the flow
//   through its eventfd; when the flow wakes and cannot take the byte (RBR
//   full, bytes carried, the reader reading), the fall-through at the end
//   of pacing_block_until (tty_flow_wait.cpp) waits for the reader's word
//   instead. Either way the byte arrives; only the wake-up count differs.
//
// The wait for a byte (tick_pacing.cpp) is a handshake of two atomics: the
// flow sets flow_waiting, then reads arrivals; a reader adds to arrivals,
// then reads flow_waiting and wakes the flow if it is set. It loses no
// wake-up only because both are sequentially consistent: then at least one
// side sees the other's write. With acquire and release alone both could
// read the old values, and the flow would sleep out its batch with a byte
// waiting.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc_model.h"

// The environment variables that bind COM1 and COM2 to the host's devices.
constexpr const char* PORT_VARIABLES[MODEL_PORTS] = {"Q_VANTO_COM1", "Q_VANTO_COM2"};

// Bytes the 8250 holds in its holding and shift registers: THRE is clear
// while the system's output queue holds this many.
constexpr unsigned UART_BYTES_IN_FLIGHT = 2;

// ---- the device behind COM1 (port 0) and COM2 (port 1) ----
// The model calls these with the CPU lock held.
void device_configure(int port, const uart_params& params);
// THRE for a read of the LSR, once per read: the machine may move its
// device on first (the tty machine writes a byte it held back, the script
// machine counts the polls of a test's schedule).
bool device_thre_on_lsr_read(int port);
void device_send(int port, uint8_t byte);
void device_modem_control(int port, bool dtr, bool rts);
void device_rbr_read(int port);  // RBR was read: the next byte may come
// Why the port's device could not be opened or locked, or null.
const char* device_failure(int port);
// The device the port is bound to, as the operator names it; null where the
// line is the machine's own (the script machine's).
const char* device_of_port(int port);

// ---- time ----
uint64_t machine_now_us();
void machine_sleep(uint32_t microseconds);
void machine_io_cycle();  // one ISA bus access

// ---- operator ----
int16_t machine_key_ready();
uint8_t machine_read_key();
int16_t machine_getchar();
bool machine_input_ended();  // no key can ever come
// The file open as fd is the one the keys are read from: its bytes cannot
// also be the download file's.
bool machine_file_is_keyboard(int fd);
void machine_write_console(const char* text, size_t length);

// ---- process ----
[[noreturn]] void machine_exit(int16_t code);
void machine_on_break(void (*cleanup)());

// ---- the wait ticks of a real-time machine (real_time/tick_pacing.cpp) ----
// The policy is there, once; a real-time machine calls it at these points
// and supplies the four hooks below. The script machine keeps virtual time.

// machine_sleep(): one tick of the given length (main flow).
void pace_tick(uint32_t microseconds);
// device_thre_on_lsr_read(): the program found THRE so (main flow).
void pacing_note_transmitter(bool ready);
// A reader thread delivered a byte to a UART; wakes the flow if it waits.
void pacing_note_arrival();
// The waiting flow delivered a byte itself, in pacing_block_until.
void pacing_note_arrival_in_flow();

// Supplied by the machine:
// Sleeps until the monotonic clock (machine_now_us) reaches us.
void pacing_sleep_until(uint64_t us);
// Sleeps until pacing_wake_flow() is called or the clock reaches us (in
// whole milliseconds: up to one late); may return early, and may deliver a
// byte that arrived itself.
void pacing_block_until(uint64_t us);
// Ends the main flow's pacing_block_until (a reader thread).
void pacing_wake_flow();
// Bytes sent and kept back go to the system: the process is about to sleep.
void pacing_hand_over_output();
