// The Windows machine's COM1 and COM2: the state of each port that its
// files share (win_ports.cpp: when a port is opened, read and released;
// win_send.cpp; win_receive.cpp). The CPU lock guards every field that
// names no other guard (machine.h).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/model/real_time/byte_delivery.h"
#include "win_device.h"

struct win_port {
    win_device device;
    std::string failure;  // why the port could not be used; it stays an absent UART
    bool has_params = false;
    uart_params params{};
    bool dtr = false;
    bool rts = false;
    std::atomic<bool> dead{false};  // the port failed: sends are lost, nothing arrives

    // Sending (win_send.cpp).
    OVERLAPPED write{};  // the write under way, if write_pending
    bool write_pending = false;
    uint8_t writing = 0;

    // Sending to a device server (win_server_traffic.cpp).
    std::string unsent;        // the line so far, handed over in one write
    bool server_full = false;  // the system took no more: THRE stays clear

    // Receiving (win_receive.cpp).
    std::thread reader;
    HANDLE stop = nullptr;  // set: the reader's own waits end
    byte_delivery delivery;
};

extern win_port ports[MODEL_PORTS];

// ---- win_ports.cpp ----
// The port stopped working: said once on standard error, and the run ends
// by its reply timeout.
void note_dead(int port);

// ---- win_receive.cpp ----
void start_reader(int port);  // from the driver's open (DTR on)
void stop_reader(int port);

// ---- win_server_traffic.cpp ----
// A device server's reader thread: what the socket brings, to the UART.
void run_server_reader(int port);
// Sending: bytes gather until the line ends or the tool sleeps.
bool server_thre(int port);
void server_send(int port, uint8_t byte);
void server_hand_over(int port);

// ---- win_send.cpp ----
void start_sending(win_port& p);
// The last byte goes out whole before the port is closed.
void finish_sending(int port);
