// The line side of COM1 and COM2 on real serial devices, through termios.
//
// COMn is bound to the device named by Q_VANTO_COMn. The device is opened
// when the UART is first configured or DTR goes on, and released (its own
// settings back, closed) when DTR and RTS both drop, as the driver's close
// does. A device that cannot be opened, or that hangs up, leaves an absent
// UART: what is sent is lost, nothing arrives, THRE is always set.
//
// Receiving: a line thread reads the device and offers the model one byte
// at a time; a byte refused because RBR still holds the last one is offered
// again once RBR has been read, so the kernel's input queue stands in for
// the wire meanwhile.
// Sending: THRE follows the kernel's output queue, which may hold no more
// than the 8250's holding and shift registers do, so a real line paces the
// tool as the UART would. A pty reports an empty queue: there THRE is clear
// only while a byte waits for room in the kernel.
//
// Locking: the model calls in here with the CPU lock held, and that lock
// guards the line table. A release joins the line thread under it, so the
// thread never blocks on the CPU lock: it tries it, and while the CPU holds
// it, looks whether it is being stopped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/model/machine.h"
#include "tty_machine.h"

namespace {

const char* const DEVICE_VARIABLES[MODEL_PORTS] = {"Q_VANTO_COM1", "Q_VANTO_COM2"};
const char* const DEFAULT_DEVICES[MODEL_PORTS] = {"/dev/ttyS0", "/dev/ttyS1"};

// Bytes the 8250 holds in its holding and shift registers: THRE is clear
// while the kernel's output queue holds this many.
constexpr int UART_BYTES_IN_FLIGHT = 2;

constexpr size_t READ_CHUNK = 64;

// How long a line thread stays away while the CPU holds its lock.
constexpr std::chrono::microseconds CPU_LOCK_RETRY{50};

struct line_device {
    int fd = -1;  // from the open until the release
    termios saved{};
    bool open_failed = false;  // said once; the port stays an absent UART
    bool has_params = false;
    line_params params{};
    bool dtr = false;
    bool rts = false;
    int holding = -1;  // a byte the kernel had no room for, as in the UART's holding register
    std::atomic<bool> hung_up{false};

    std::thread reader;
    int wake_fd = -1;  // written to stop the reader's poll
    std::atomic<bool> stopping{false};
    std::mutex handover;  // guards taken and the setting of stopping
    std::condition_variable handover_cv;
    bool taken = false;
};

line_device lines[MODEL_PORTS];

const char* device_path(int port)
{
    const char* path = getenv(DEVICE_VARIABLES[port]);
    return path != nullptr && *path != 0 ? path : DEFAULT_DEVICES[port];
}

speed_t speed_of(int32_t rate)
{
    static const struct {
        int32_t rate;
        speed_t speed;
    } speeds[] = {{110, B110},     {150, B150},     {300, B300},     {600, B600},
                  {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                  {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& s : speeds)
        if (s.rate == rate)
            return s.speed;
    return B0;  // no such speed: the device keeps its own
}

tcflag_t character_size(int16_t data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

void apply_settings(const line_device& d)
{
    termios t = d.saved;
    cfmakeraw(&t);
    // DC1 and DC3 are the device's answers, never flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (d.has_params) {
        const line_params& p = d.params;
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        t.c_cflag |= character_size(p.data_bits);
        if (p.parity != 'N')
            t.c_cflag |= PARENB;
        if (p.parity == 'O')
            t.c_cflag |= PARODD;
        if (p.stop_bits == 2)
            t.c_cflag |= CSTOPB;
        speed_t speed = speed_of(p.rate);
        if (speed != B0) {
            cfsetispeed(&t, speed);
            cfsetospeed(&t, speed);
        }
    }
    tcsetattr(d.fd, TCSANOW, &t);
}

// A pty has no modem lines; its ENOTTY or EINVAL changes nothing.
void apply_modem_lines(const line_device& d)
{
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(d.fd, d.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(d.fd, d.rts ? TIOCMBIS : TIOCMBIC, &rts);
}

// The CPU lock, unless the line is stopped while waiting for it.
bool take_cpu(const line_device& d)
{
    while (!cpu_lock().try_lock()) {
        if (d.stopping.load())
            return false;
        std::this_thread::sleep_for(CPU_LOCK_RETRY);
    }
    return true;
}

// One receive interrupt per byte, each after RBR has been read.
bool deliver(line_device& d, int port, uint8_t byte)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(d.handover);
            d.taken = false;
        }
        if (!take_cpu(d))
            return false;
        bool accepted = model_receive(port, byte);
        cpu_lock().unlock();
        if (accepted)
            return true;
        std::unique_lock<std::mutex> hold(d.handover);
        d.handover_cv.wait(hold, [&d] { return d.taken || d.stopping.load(); });
        if (d.stopping.load())
            return false;
    }
}

void read_line(int port, int fd, int wake_fd)
{
    line_device& d = lines[port];
    pollfd watched[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    uint8_t chunk[READ_CHUNK];
    for (;;) {
        if (poll(watched, 2, -1) < 0)
            continue;  // EINTR
        if (watched[1].revents != 0)
            return;
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            d.hung_up.store(true);  // the other end is gone: the line stays dead
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (!deliver(d, port, chunk[i]))
                return;
    }
}

void open_line(int port)
{
    line_device& d = lines[port];
    if (d.fd >= 0 || d.open_failed)
        return;
    const char* path = device_path(port);
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int wake_fd = -1;
    if (fd >= 0 && tcgetattr(fd, &d.saved) == 0)
        wake_fd = eventfd(0, EFD_CLOEXEC);
    if (wake_fd < 0) {
        int error = errno;
        if (fd >= 0)
            close(fd);
        fprintf(stderr, "q_vanto: %s: %s\n", path, strerror(error));
        d.open_failed = true;
        return;
    }
    d.fd = fd;
    d.wake_fd = wake_fd;
    apply_settings(d);
    apply_modem_lines(d);
    d.hung_up.store(false);
    d.stopping.store(false);
    d.reader = std::thread(read_line, port, fd, wake_fd);
}

void release_line(line_device& d)
{
    if (d.fd < 0)
        return;
    {
        std::lock_guard<std::mutex> hold(d.handover);
        d.stopping.store(true);
    }
    d.handover_cv.notify_one();
    const uint64_t stop = 1;
    ssize_t written;
    do
        written = write(d.wake_fd, &stop, sizeof stop);
    while (written < 0 && errno == EINTR);
    d.reader.join();
    close(d.wake_fd);
    tcsetattr(d.fd, TCSANOW, &d.saved);
    close(d.fd);
    d.fd = -1;
    d.wake_fd = -1;
    d.holding = -1;
}

}  // namespace

const char* tty_line_device(int port)
{
    return device_path(port);
}

void line_configure(int port, const line_params& params)
{
    line_device& d = lines[port];
    d.params = params;
    d.has_params = true;
    if (d.fd >= 0)
        apply_settings(d);
    else
        open_line(port);
}

namespace {

// False while the kernel has no room for the byte (a pty whose reader
// lags); a hang-up loses the byte, as a wire with nobody on it does.
bool write_byte(line_device& d, uint8_t byte)
{
    ssize_t n;
    do
        n = write(d.fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return false;
    if (n < 0)
        d.hung_up.store(true);
    return true;
}

}  // namespace

bool line_thre_on_lsr_read(int port)
{
    line_device& d = lines[port];
    if (d.fd < 0 || d.hung_up.load())
        return true;
    if (d.holding >= 0) {
        if (!write_byte(d, static_cast<uint8_t>(d.holding)))
            return false;
        d.holding = -1;
    }
    int queued = 0;
    return !(ioctl(d.fd, TIOCOUTQ, &queued) == 0 && queued >= UART_BYTES_IN_FLIGHT);
}

void line_send(int port, uint8_t byte)
{
    tty_note_activity();
    line_device& d = lines[port];
    if (d.fd < 0 || d.hung_up.load())
        return;
    if (!write_byte(d, byte))
        d.holding = byte;  // THRE stays clear until the kernel takes it
}

void line_modem_control(int port, bool dtr, bool rts)
{
    line_device& d = lines[port];
    d.dtr = dtr;
    d.rts = rts;
    if (d.fd < 0) {
        if (dtr)
            open_line(port);
        return;
    }
    apply_modem_lines(d);
    if (!dtr && !rts)
        release_line(d);
}

void line_byte_taken(int port)
{
    line_device& d = lines[port];
    {
        std::lock_guard<std::mutex> hold(d.handover);
        d.taken = true;
    }
    d.handover_cv.notify_one();
}

void tty_release_lines()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (line_device& d : lines)
        release_line(d);
}
