// What a host machine supplies around the model: the line side of each
// UART, time, the operator's keyboard and console, and the process end.
// Two machines implement it, chosen at link time: the script machine
// (virtual time, for tests) and the tty machine (real time, termios).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc_model.h"

// The environment variables that bind COM1 and COM2 to the host's devices.
constexpr const char* PORT_VARIABLES[MODEL_PORTS] = {"Q_VANTO_COM1", "Q_VANTO_COM2"};

// Bytes the 8250 holds in its holding and shift registers: THRE is clear
// while the system's output queue holds this many.
constexpr unsigned UART_BYTES_IN_FLIGHT = 2;

// ---- line side of COM1 (port 0) and COM2 (port 1) ----
void line_configure(int port, const line_params& params);
// THRE for a read of the LSR, once per read: the machine may move the line
// on first (the tty machine writes a byte it held back, the script machine
// counts the polls of a test's schedule).
bool line_thre_on_lsr_read(int port);
void line_send(int port, uint8_t byte);
void line_modem_control(int port, bool dtr, bool rts);
void line_byte_taken(int port);  // RBR was read: the next byte may come
// Why the port's device could not be opened or locked, or null.
const char* line_failure(int port);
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
