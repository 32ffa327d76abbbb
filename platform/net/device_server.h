// A device server on the network as a machine's device: raw TCP
// (tcp://HOST:PORT), where the server's own port settings apply, or telnet
// with the Com Port Control option (rfc2217://HOST:PORT), where the run's
// rate, frame and modem lines reach the server's port. The tool never waits
// for the server's answers: some leave a request unanswered.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "platform/model/pc_model.h"
#include "sockets.h"
#include "telnet_codec.h"

enum device_server_kind { NOT_A_SERVER, RAW_TCP, RFC2217 };

// What kind of server path names, by its scheme.
device_server_kind device_server_of(const char* path);

struct device_server {
    device_server_kind kind = NOT_A_SERVER;
    telnet::decoder decoder;  // rfc2217: the server's stream, read by one reader at a time
    bool owed_iac = false;    // rfc2217: the system took half of a doubled IAC
};

// Connected, bounded in time, and non-blocking: the socket, or NO_SOCKET
// with the reason in *failure ("path: reason").
socket_handle connect_device_server(device_server& s, const char* path, std::string* failure);

// The run's settings and modem lines, where the server takes them.
void set_server_line(const device_server& s, socket_handle fd, const uart_params& params);
void set_server_modem_lines(const device_server& s, socket_handle fd, bool dtr, bool rts);

// Said before the program sleeps waiting on the server: what it sent so far
// is acknowledged now (sockets.h).
void before_waiting_on_server(const device_server& s, socket_handle fd);

// As recv and send on the socket, with the server's commands taken out of
// what is read (a read that brought nothing else fails with WOULD_BLOCK)
// and its IAC doubled in what is written. Errors by socket_error().
ssize_t read_device_server(device_server& s, socket_handle fd, uint8_t* buffer, size_t size);
ssize_t write_device_server(device_server& s, socket_handle fd, const uint8_t* bytes, size_t size);
