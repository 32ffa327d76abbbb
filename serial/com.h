// The serial port driver: open, close, send, receive and the wait tick.
//
// Operations report through a com_status passed by address, which each call
// overwrites. Reception runs under the port's interrupt into a ring that
// com_getc empties (rx_ring.cpp); sending polls the transmitter
// (port_control.cpp).
#pragma once

#include <stdint.h>

struct line_settings {
    int16_t port_index;  // 0 = COM1, 1 = COM2
    int16_t rate;        // baud
    int16_t parity;      // 0 none, 1 even, 2 odd
    int16_t stop_bits;   // 1 or 2
    int16_t data_bits;   // 7 or 8
};

typedef int16_t com_status;
constexpr com_status COM_OK = 0;
constexpr com_status COM_NO_DATA = 6;
constexpr com_status COM_OVERFLOW = 7;
constexpr com_status COM_TIMEOUT = 8;
constexpr com_status COM_NOT_OPEN = 10;

// 1: a tick is a 500 us BIOS wait ("AT"); 0: one pass of a count-down loop ("XT").
extern int16_t at_timing;

void wait_ticks(int16_t n);
void com_open(int16_t port_index, int16_t rate, int16_t parity, int16_t stop_bits, int16_t data_bits,
              com_status* status);
void com_close();
void com_putc(uint8_t c, com_status* status);
void com_puts(const char* s, com_status* status);
void com_getc(uint8_t* out, com_status* status);
