// A device server on the network as the tty machine's device: raw TCP
// (tcp://HOST:PORT), where the server's own port settings apply, or telnet
// with the Com Port Control option (rfc2217://HOST:PORT), where the run's
// rate, frame and modem lines reach the server's port. The tool never waits
// for the server's answers: some leave a request unanswered.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

#include "platform/model/pc_model.h"
#include "platform/net/telnet_codec.h"

enum device_server_kind { NOT_A_SERVER, RAW_TCP, RFC2217 };

// What kind of server path names, by its scheme.
device_server_kind device_server_of(const char* path);

struct device_server {
    device_server_kind kind = NOT_A_SERVER;
    telnet::decoder decoder;  // rfc2217: the server's stream, read under the port's reading lock
    bool owed_iac = false;    // rfc2217: the kernel took half of a doubled IAC
};

// Connected, bounded in time: the socket, or -1 with the reason in *failure
// ("path: reason").
int connect_device_server(device_server& s, const char* path, std::string* failure);

// The run's settings and modem lines, where the server takes them.
void set_server_line(const device_server& s, int fd, const uart_params& params);
void set_server_modem_lines(const device_server& s, int fd, bool dtr, bool rts);

// As read(2) and write(2) on the socket, with the server's commands taken
// out of what is read (a read that brought nothing else is EAGAIN) and its
// IAC doubled in what is written.
ssize_t read_device_server(device_server& s, int fd, uint8_t* buffer, size_t size);
ssize_t write_device_server(device_server& s, int fd, const uint8_t* bytes, size_t size);
