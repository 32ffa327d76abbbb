// A serial device as the tty machine uses it: opened for this program
// alone, made raw at the UART's rate and frame, its modem lines driven, and
// given back as it was found; or a device server on the network
// (platform/net/device_server.h). No threads here; the callers hold the CPU lock
// (machine.h), or the port's reading lock for a read.
#pragma once

#include <linux/serial.h>
#include <termios.h>

#include <string>

#include "platform/model/pc_model.h"
#include "platform/net/device_server.h"

struct tty_device {
    int fd = -1;  // from open_device until close_device
    bool is_pty = false;
    bool no_wire = false;  // a pty or a device server: no kernel queue paces the line
    device_server server;  // its kind is NOT_A_SERVER for a serial device
    termios saved{};       // its own settings, back at the close
    serial_struct saved_serial{};
    bool low_latency_asked = false;  // saved_serial goes back at the close
};

// The device at path opened, locked and asked for low latency: "" when it
// is ours, else why it cannot be used (and fd stays -1).
std::string open_device(tty_device& d, const char* path);

// Raw at the rate and frame of params, or at the device's own without any:
// "" when the device took them, else why not, as read back.
std::string set_device(tty_device& d, const char* path, const uart_params* params);

// DTR and RTS as the UART's MCR has them.
void drive_modem_lines(const tty_device& d, bool dtr, bool rts);

// What the device received so far goes: input from before the driver's
// open is no answer.
void drop_input(const tty_device& d);

// Its own settings back, unlocked and closed.
void close_device(tty_device& d);

// As read(2) and write(2) on the device: the line's bytes alone.
ssize_t read_device(tty_device& d, uint8_t* buffer, size_t size);
ssize_t write_device(tty_device& d, const uint8_t* bytes, size_t size);

// "path: reason", with what to do about a permission refused.
std::string unusable(const char* path, int error);
