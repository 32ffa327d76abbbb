// A COM port as the Windows machine uses it: opened for this program
// alone, set to the UART's rate and frame with no flow control of the
// system's own, its modem lines driven, and given back as it was found; or
// a device server on the network (platform/net/device_server.h). No threads
// here; the callers hold the CPU lock (machine.h).
#pragma once

#include <windows.h>

#include <string>

#include "platform/model/pc_model.h"
#include "platform/net/device_server.h"

struct win_device {
    HANDLE handle = INVALID_HANDLE_VALUE;  // a COM port, from open_device until close_device
    DCB saved_dcb{};                       // its own settings and timeouts, back at the close
    COMMTIMEOUTS saved_timeouts{};
    bool has_modem_lines = true;
    device_server server;              // its kind is NOT_A_SERVER for a COM port
    socket_handle socket = NO_SOCKET;  // a device server's connection, from open_device until close_device
};

// From open_device until close_device.
bool device_is_open(const win_device& d);

// The port at path opened for overlapped I/O, with reads that return at
// once with what has come: "" when it is ours, else why it cannot be used.
std::string open_device(win_device& d, const char* path);

// The rate and frame of params (or the port's own without any) and the
// modem lines: "" when the driver took them, else why not.
std::string set_device(win_device& d, const char* path, const uart_params* params, bool dtr, bool rts);

// DTR and RTS as the UART's MCR has them.
void drive_modem_lines(win_device& d, bool dtr, bool rts);

// What the port received or holds to send so far goes: input from before
// the driver's open is no answer.
void drop_input(const win_device& d);

// Its own settings back, and closed.
void close_device(win_device& d);
