// The tty machine's COM1 and COM2: the state of each port that its files
// share (tty_ports.cpp: when a device is opened, read and released;
// tty_send.cpp; tty_receive.cpp; tty_flow_wait.cpp). The CPU lock guards every
// field that names no other guard (machine.h).
#pragma once

#include <stdint.h>
#include <sys/epoll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/model/real_time/byte_delivery.h"
#include "tty_device.h"

struct tty_port {
    tty_device device;
    std::string failure;  // why the device could not be used; the port stays an absent UART
    bool has_params = false;
    uart_params params{};
    bool dtr = false;
    bool rts = false;
    std::atomic<bool> hung_up{false};  // also read without the CPU lock

    // Sending (tty_send.cpp).
    std::string unsent;        // bytes not yet handed to the kernel
    bool kernel_full = false;  // the kernel refused some of them
    bool mid_line = false;     // a line is under way: its CR has not been sent yet

    // Receiving (tty_receive.cpp).
    std::thread reader;
    std::mutex reading;     // held from a read of the device until its bytes are delivered
    std::string carried;    // guarded by reading: what the waiting flow read behind the byte it took
    int reader_epoll = -1;  // what the reader waits on: the device and wake_fd
    int wake_fd = -1;       // written to stop the reader, or to hand it carried bytes
    byte_delivery delivery;
};

extern tty_port ports[MODEL_PORTS];

inline epoll_event watch(uint32_t events, uint64_t key)
{
    epoll_event e{};
    e.events = events;
    e.data.u64 = key;
    return e;
}

// ---- tty_ports.cpp ----
// The device stopped working: said once on standard error, and the run
// ends by its reply timeout. A device that hung up is readable for good,
// so the waiting flow stops watching it.
void note_hang_up(int port, int error);

// ---- tty_receive.cpp ----
// From the driver's open (DTR on): false when the reader could not start,
// with the port's failure set.
bool start_reader(int port);
void stop_reader(int port);
enum class flow_take { taken, reader_reading, not_ours };
// The waiting flow's own take of a byte from a device it saw readable.
flow_take take_byte_in_flow(int port);

// ---- tty_send.cpp ----
void hand_over(int port);
// The last bytes out at the port's rate, bounded, before the device is closed.
void drain_output(int port);
// CPU lock held: whether a line is under way on any port, and the longest
// time the longest line takes there at its port's rate.
bool line_under_way(uint64_t* longest_us);

// ---- tty_flow_wait.cpp ----
// The waiting flow watches the device too, from the reader's start on.
bool watch_in_flow(int port);
void unwatch_in_flow(int port);
