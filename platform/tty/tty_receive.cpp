// Receiving on the tty machine: a reader thread per device, the waiting
// flow's own take, and the bytes carried from the one to the other.
//
// The reader reads the device and hands the UART one byte at a time
// (byte_delivery.h). While the program waits for a byte (its empty polls),
// it watches the devices too (tty_flow_wait.cpp) and takes a byte that comes
// into an empty RBR itself, as the reader would: the answer that ends a
// wait then reaches the program without a second thread's wake-up in
// between. Bytes the program read behind the one it took are carried to
// the reader, which delivers them first and reads the device out before it
// sleeps again. Whoever reads a device holds its reading lock until the
// bytes read are delivered, so they reach the UART in order.
#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/model/machine.h"
#include "tty_machine.h"
#include "tty_ports.h"

namespace {

constexpr size_t READ_CHUNK = 64;

// The bytes the flow carried over, then all the device holds; false when
// the reader is stopped or the device is gone.
bool deliver_all(int port)
{
    tty_port& p = ports[port];
    std::lock_guard<std::mutex> hold(p.reading);
    std::string carried;
    carried.swap(p.carried);
    for (char byte : carried)
        if (!deliver_byte(p.delivery, port, static_cast<uint8_t>(byte)))
            return false;
    uint8_t chunk[READ_CHUNK];
    for (;;) {
        ssize_t n = read_device(p.device, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0) {
            note_hang_up(port, n < 0 ? errno : 0);  // the other end is gone: the device stays dead
            return false;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (!deliver_byte(p.delivery, port, chunk[i]))
                return false;
    }
}

void run_reader(int port)
{
    tty_port& p = ports[port];
    for (;;) {
        if (!deliver_all(port))
            return;
        epoll_event events[2];
        if (epoll_wait(p.reader_epoll, events, 2, -1) < 0 && errno != EINTR) {
            note_hang_up(port, errno);  // the device stays dead, as after a hang-up
            return;
        }
        if (delivery_stopped(p.delivery))
            return;
        eventfd_t count;
        eventfd_read(p.wake_fd, &count);
    }
}

}  // namespace

bool start_reader(int port)
{
    tty_port& p = ports[port];
    drop_input(p.device);
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int reader_epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event device_watch = watch(EPOLLIN | EPOLLEXCLUSIVE, 0);
    epoll_event wake_watch = watch(EPOLLIN, 0);
    // The flow's watch first: a byte then wakes the flow as a rule (machine.h).
    if (wake_fd < 0 || reader_epoll < 0 || !watch_in_flow(port) ||
        epoll_ctl(reader_epoll, EPOLL_CTL_ADD, p.device.fd, &device_watch) != 0 ||
        epoll_ctl(reader_epoll, EPOLL_CTL_ADD, wake_fd, &wake_watch) != 0) {
        p.failure = unusable(device_of_port(port), errno);
        if (wake_fd >= 0)
            close(wake_fd);
        if (reader_epoll >= 0)
            close(reader_epoll);
        unwatch_in_flow(port);
        return false;
    }
    p.wake_fd = wake_fd;
    p.reader_epoll = reader_epoll;
    p.hung_up.store(false);
    delivery_start(p.delivery);
    p.reader = std::thread(run_reader, port);
    return true;
}

// The CPU lock held: the reader never blocks on it, and ends once stopped.
void stop_reader(int port)
{
    tty_port& p = ports[port];
    delivery_stop(p.delivery);
    eventfd_write(p.wake_fd, 1);
    p.reader.join();
    unwatch_in_flow(port);
    close(p.reader_epoll);
    close(p.wake_fd);
    p.reader_epoll = -1;
    p.wake_fd = -1;
    p.carried.clear();
}

// Only into an empty RBR, and only while no reader is reading the device.
// The CPU lock comes first, and the reading lock is only tried (machine.h):
// a reader holds it while it waits for RBR to be read.
flow_take take_byte_in_flow(int port)
{
    std::lock_guard<std::recursive_mutex> cpu(cpu_lock());
    tty_port& p = ports[port];
    if (p.device.fd < 0)
        return flow_take::not_ours;  // released meanwhile
    if ((model_register(port, UART_LSR) & UART_LSR_DR) != 0) {
        // The reader, which this byte's wake-up passed over, holds it until
        // RBR is read.
        eventfd_write(p.wake_fd, 1);
        return flow_take::not_ours;
    }
    if (!p.reading.try_lock())
        return flow_take::reader_reading;
    std::lock_guard<std::mutex> hold(p.reading, std::adopt_lock);
    if (!p.carried.empty())
        return flow_take::not_ours;  // those come first, from the reader
    uint8_t chunk[READ_CHUNK];
    ssize_t n = read_device(p.device, chunk, sizeof chunk);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            note_hang_up(port, n < 0 ? errno : 0);
        return flow_take::not_ours;
    }
    offer_byte(port, chunk[0]);
    pacing_note_arrival_in_flow();
    if (n > 1) {
        p.carried.assign(reinterpret_cast<const char*>(chunk) + 1, static_cast<size_t>(n - 1));
        eventfd_write(p.wake_fd, 1);
    }
    return flow_take::taken;
}
