// The tty machine's waiting flow: how the program waits for a byte between
// its polling ticks (pacing_block_until and pacing_wake_flow of machine.h).
// It watches the arrival word, which a reader writes when it delivers a
// byte while the program waits, and every open device, so that the program
// can take a byte that arrives itself (tty_receive.cpp).
#include <poll.h>
#include <sys/eventfd.h>

#include <mutex>
#include <thread>

#include "platform/model/machine.h"
#include "tty_machine.h"
#include "tty_ports.h"

namespace {

constexpr uint64_t MICROSECONDS_PER_MS = 1000;
// How long the waiting flow stays awake for a reader's delivery.
constexpr uint64_t READER_SPIN_US = 200;

// What the waiting flow blocks on: the arrival word and every open device,
// made when the first reader starts. Each device is registered here before
// its reader's watch, and both exclusively, so that a byte wakes one
// waiter, as a rule the flow while it waits. The kernel does not promise
// that order: pacing_block_until falls through to the reader's word for a
// byte it cannot take.
int flow_epoll = -1;
int arrival_fd = -1;
constexpr uint64_t ARRIVAL_KEY = MODEL_PORTS;

// Whole milliseconds until us, rounded up: the caller waits again if a wait
// ends early, and a wait that ends late is owed by the ticks that follow.
int milliseconds_until(uint64_t us)
{
    uint64_t now = machine_now_us();
    uint64_t left_us = us > now ? us - now : 0;
    return static_cast<int>((left_us + MICROSECONDS_PER_MS - 1) / MICROSECONDS_PER_MS);
}

void clear_arrival_word()
{
    eventfd_t count;
    eventfd_read(arrival_fd, &count);
}

// The reader woke first and delivers the byte, a matter of microseconds:
// waiting that out awake saves the wake-up its word would cost.
void wait_out_reader(tty_port& p)
{
    uint64_t until = machine_now_us() + READER_SPIN_US;
    while (machine_now_us() < until) {
        if (p.reading.try_lock()) {
            p.reading.unlock();
            clear_arrival_word();  // its word, already heard
            return;
        }
        std::this_thread::yield();
    }
}

// What the device servers sent so far is acknowledged before the flow sleeps
// on them (device_server.h). Under the CPU lock: a break closes devices.
void acknowledge_servers()
{
    std::lock_guard<std::recursive_mutex> cpu(cpu_lock());
    for (const tty_port& p : ports)
        if (p.device.fd >= 0)
            before_waiting_on_server(p.device.server, p.device.fd);
}

}  // namespace

bool watch_in_flow(int port)
{
    if (arrival_fd < 0) {
        arrival_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        flow_epoll = epoll_create1(EPOLL_CLOEXEC);
        epoll_event arrival = watch(EPOLLIN, ARRIVAL_KEY);
        epoll_ctl(flow_epoll, EPOLL_CTL_ADD, arrival_fd, &arrival);
    }
    epoll_event device = watch(EPOLLIN | EPOLLEXCLUSIVE, static_cast<uint64_t>(port));
    return arrival_fd >= 0 && flow_epoll >= 0 &&
           epoll_ctl(flow_epoll, EPOLL_CTL_ADD, ports[port].device.fd, &device) == 0;
}

void unwatch_in_flow(int port)
{
    epoll_ctl(flow_epoll, EPOLL_CTL_DEL, ports[port].device.fd, nullptr);
}

void pacing_block_until(uint64_t us)
{
    if (flow_epoll < 0) {
        pacing_sleep_until(us);  // no device was ever opened
        return;
    }
    acknowledge_servers();
    epoll_event events[1 + MODEL_PORTS];
    int ready = epoll_wait(flow_epoll, events, 1 + MODEL_PORTS, milliseconds_until(us));
    if (ready <= 0)
        return;
    for (int i = 0; i < ready; ++i)
        if (events[i].data.u64 == ARRIVAL_KEY) {
            clear_arrival_word();
            return;
        }
    for (int i = 0; i < ready; ++i) {
        int port = static_cast<int>(events[i].data.u64);
        switch (take_byte_in_flow(port)) {
        case flow_take::taken: return;
        case flow_take::reader_reading: wait_out_reader(ports[port]); return;
        case flow_take::not_ours: break;
        }
    }
    // Readable, but not for the flow to take (RBR full, bytes carried over, a
    // hang-up): its reader says when a byte is delivered.
    pollfd arrival = {arrival_fd, POLLIN, 0};
    if (poll(&arrival, 1, milliseconds_until(us)) > 0)
        clear_arrival_word();
}

void pacing_wake_flow()
{
    eventfd_write(arrival_fd, 1);
}
