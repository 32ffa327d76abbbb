// The line side of COM1 and COM2 on real serial devices, through termios.
//
// COMn is bound to the device named by Q_VANTO_COMn. The device is opened
// when the UART is first configured or DTR goes on, and released (its own
// settings back, closed) when DTR and RTS both drop, as the driver's close
// does. It is read from the driver's open (DTR on) only, and what it holds
// then is dropped: input that came before the open is no answer, as on the
// PC, whose driver starts with RBR and the ring empty. A device that cannot
// be opened, that does not take the line's settings, or that hangs up,
// leaves an absent UART: what is sent is lost, nothing arrives, THRE is
// always set. Why it could not be used is kept for the application, which
// stops the run; a hang-up is said on standard error, and the run ends by
// its timeout.
//
// One program per device: a UUCP lock file (LCK..<name> in /run/lock or
// /var/lock) of a live process makes the device busy, and once open it is
// locked with flock(), which tools of our kind honour, and TIOCEXCL, which
// keeps any other program from opening it (root excepted). No lock file of
// our own is made: one left by a crash would be honoured by others, and
// TIOCEXCL already keeps them out.
//
// A line under way: from the first character the UART is given after a CR
// up to the next CR. A break waits for that CR (tty_take_cpu_between_lines).
//
// Receiving: a line thread reads the device and offers the model one byte
// at a time; a byte refused because RBR still holds the last one is offered
// again once RBR has been read, so the kernel's input queue stands in for
// the wire meanwhile. While the program waits for a byte (its empty polls),
// it watches the devices too and takes a byte that comes into an empty RBR
// itself, as the line thread would: the answer that ends a wait then reaches
// the program without a second thread's wake-up in between. Both watch the
// device exclusively, so a byte wakes one of them, mostly the program while
// it waits; the kernel does not promise which, and a byte the program
// cannot take is left to the line thread. Bytes the program read behind the one it took
// go to the line thread, which delivers them first and reads the device out
// before it sleeps again. Whoever reads a device holds its reading lock
// until the bytes read are delivered, so they reach the UART in order.
// Sending: THRE follows the kernel's output queue, which may hold no more
// than the 8250's holding and shift registers do, so a real line paces the
// tool as the UART would. A pty reports an empty queue and has no wire to
// pace: there THRE is clear only while bytes wait for room in the kernel,
// and the bytes of a line are handed over together when the tool next
// sleeps or ends the line (the first at once, and the CPU with it, so that
// the other side reads it before the tool goes on), which saves a system
// call and a wake-up of the other side for every character.
//
// Threads, locks, their order and the wake channels: machine.h.
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "pc/control_characters.h"
#include "platform/model/machine.h"
#include "tty_machine.h"
#include "tty_settings.h"

namespace {

const char* const DEFAULT_DEVICES[MODEL_PORTS] = {"/dev/ttyS0", "/dev/ttyS1"};

constexpr size_t READ_CHUNK = 64;

// Device numbers of pseudo-terminal slaves (the kernel's major.h).
constexpr unsigned UNIX98_PTY_SLAVE_MAJOR = 136;
constexpr unsigned UNIX98_PTY_MAJOR_COUNT = 8;

// How long a line thread stays away while the CPU holds its lock.
constexpr std::chrono::microseconds CPU_LOCK_RETRY{50};
// How long the waiting flow stays awake for a line thread's delivery.
constexpr uint64_t LINE_THREAD_SPIN_US = 200;

// A break waits at most for a line this long to go out, 10 bits a character.
constexpr uint64_t LONGEST_LINE = 256;
constexpr uint64_t BITS_PER_CHARACTER = 10;
// What a close waits beyond the time the last bytes need on the line.
constexpr std::chrono::milliseconds DRAIN_GRACE{50};
constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr uint64_t MICROSECONDS_PER_MS = 1000;
constexpr std::chrono::milliseconds LINE_END_POLL{1};

const char* const LOCK_DIRECTORIES[] = {"/run/lock", "/var/lock"};
constexpr size_t LOCK_FILE_PID_LENGTH = 10;  // "%10d\n", as the UUCP convention writes it

struct line_device {
    int fd = -1;  // from the open until the release
    termios saved{};
    serial_struct saved_serial{};
    bool low_latency_asked = false;  // saved_serial goes back at the release
    std::string failure;             // why it could not be opened; the port stays an absent UART
    bool has_params = false;
    line_params params{};
    bool dtr = false;
    bool rts = false;
    bool is_pty = false;
    std::string unsent;        // bytes not yet handed to the kernel
    bool kernel_full = false;  // the kernel refused some of them
    bool mid_line = false;     // a line is under way: its CR has not been sent yet
    std::atomic<bool> hung_up{false};

    std::thread reader;
    std::mutex reading;   // held from a read of the device until its bytes are delivered
    std::string carried;  // read by the waiting flow behind the byte it took, for the line thread
    int line_epoll = -1;  // what the line thread waits on: the device and wake_fd
    int wake_fd = -1;     // written to stop the line thread, or to hand it carried bytes
    std::atomic<bool> stopping{false};
    std::mutex handover;  // guards taken, waiting_for_read and the setting of stopping
    std::condition_variable handover_cv;
    bool taken = false;
    bool waiting_for_read = false;  // the reader waits for RBR to be read
};

line_device lines[MODEL_PORTS];

const char* device_path(int port)
{
    const char* path = getenv(PORT_VARIABLES[port]);
    return path != nullptr && *path != 0 ? path : DEFAULT_DEVICES[port];
}

// The line's settings, read back: a device that did not take them (a rate or
// frame its driver lacks) leaves the port an absent UART, and why is said by
// the run's stop.
bool apply_settings(line_device& d, const char* path)
{
    termios asked = line_termios(d.saved, d.has_params ? &d.params : nullptr);
    termios applied;
    if (tcsetattr(d.fd, TCSANOW, &asked) != 0 || tcgetattr(d.fd, &applied) != 0) {
        d.failure = std::string(path) + ": settings not taken: " + strerror(errno);
        return false;
    }
    std::string refusal = settings_not_taken(asked, applied, d.is_pty);
    if (!refusal.empty())
        d.failure = std::string(path) + ": " + refusal;
    return refusal.empty();
}

// A pty has no modem lines; its ENOTTY or EINVAL changes nothing.
void apply_modem_lines(const line_device& d)
{
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(d.fd, d.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(d.fd, d.rts ? TIOCMBIS : TIOCMBIC, &rts);
}

// A USB adapter holds a short answer back until its latency timer runs
// out (16 ms on common parts), a third of a 9600-baud line's time: ask for
// low latency, which such drivers turn into a 1 ms timer. A device that
// refuses (a pty) stays as it is.
void ask_low_latency(line_device& d)
{
    serial_struct serial{};
    if (ioctl(d.fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    d.saved_serial = serial;
    serial.flags |= ASYNC_LOW_LATENCY;
    d.low_latency_asked = ioctl(d.fd, TIOCSSERIAL, &serial) == 0;
}

// What the waiting flow blocks on: the arrival word and every open device.
// Each device is registered here before its line thread's watch, and both
// exclusively, so that a byte wakes one waiter, as a rule the flow while it
// waits. The kernel does not promise that order: pacing_block_until falls
// through to the line thread's word for a byte it cannot take.
int flow_epoll = -1;
constexpr uint64_t ARRIVAL_KEY = MODEL_PORTS;

// Said once: the run then ends by its reply timeout. A device that hung up
// is readable for good, so the flow stops watching it.
void note_hang_up(line_device& d, int port, int error)
{
    if (d.hung_up.exchange(true))
        return;
    epoll_ctl(flow_epoll, EPOLL_CTL_DEL, d.fd, nullptr);
    fprintf(stderr, "q_vanto: %s: %s\n", device_path(port), error == 0 ? "hung up" : strerror(error));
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

// Written to end the main flow's wait for a byte; made before the first line
// thread starts.
int arrival_fd = -1;

void signal_fd(int fd)
{
    const uint64_t one = 1;
    ssize_t written;
    do
        written = write(fd, &one, sizeof one);
    while (written < 0 && errno == EINTR);
}

void drain_fd(int fd)
{
    uint64_t count;
    ssize_t n;
    do
        n = read(fd, &count, sizeof count);
    while (n < 0 && errno == EINTR);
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
        if (accepted) {
            pacing_note_arrival();
            return true;
        }
        std::unique_lock<std::mutex> hold(d.handover);
        d.waiting_for_read = true;
        d.handover_cv.wait(hold, [&d] { return d.taken || d.stopping.load(); });
        d.waiting_for_read = false;
        if (d.stopping.load())
            return false;
    }
}

// The bytes the flow carried over, then all the device holds; false when
// the line is stopped or dead.
bool deliver_all(line_device& d, int port)
{
    std::lock_guard<std::mutex> hold(d.reading);
    std::string carried;
    carried.swap(d.carried);
    for (char byte : carried)
        if (!deliver(d, port, static_cast<uint8_t>(byte)))
            return false;
    uint8_t chunk[READ_CHUNK];
    for (;;) {
        ssize_t n = read(d.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0) {
            note_hang_up(d, port, n < 0 ? errno : 0);  // the other end is gone: the line stays dead
            return false;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (!deliver(d, port, chunk[i]))
                return false;
    }
}

void read_line(int port)
{
    line_device& d = lines[port];
    for (;;) {
        if (!deliver_all(d, port))
            return;
        epoll_event events[2];
        if (epoll_wait(d.line_epoll, events, 2, -1) < 0 && errno != EINTR) {
            note_hang_up(d, port, errno);  // the line stays dead, as after a hang-up
            return;
        }
        if (d.stopping.load())
            return;
        drain_fd(d.wake_fd);
    }
}

enum class flow_take { taken, line_thread_reading, not_ours };

// The waiting flow's take of a byte from a device it saw readable: only into
// an empty RBR, and only while no line thread is reading it. The CPU lock
// comes first, and the reading lock is only tried, so neither the line
// thread (the other way round, trying the CPU lock) nor a release (holding
// the CPU lock while it joins the line thread) can deadlock with it.
flow_take take_byte_in_flow(int port)
{
    std::lock_guard<std::recursive_mutex> cpu(cpu_lock());
    line_device& d = lines[port];
    if (d.fd < 0)
        return flow_take::not_ours;  // released meanwhile
    if ((model_register(port, UART_LSR) & UART_LSR_DR) != 0) {
        // The line thread, which this byte's wake-up passed over, holds it
        // until RBR is read.
        signal_fd(d.wake_fd);
        return flow_take::not_ours;
    }
    if (!d.reading.try_lock())
        return flow_take::line_thread_reading;
    std::lock_guard<std::mutex> hold(d.reading, std::adopt_lock);
    if (!d.carried.empty())
        return flow_take::not_ours;  // those come first, from the line thread
    uint8_t chunk[READ_CHUNK];
    ssize_t n = read(d.fd, chunk, sizeof chunk);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            note_hang_up(d, port, n < 0 ? errno : 0);
        return flow_take::not_ours;
    }
    model_receive(port, chunk[0]);
    pacing_note_arrival_in_flow();
    if (n > 1) {
        d.carried.assign(reinterpret_cast<const char*>(chunk) + 1, static_cast<size_t>(n - 1));
        signal_fd(d.wake_fd);
    }
    return flow_take::taken;
}

// The line thread woke first and delivers the byte, a matter of
// microseconds: waiting that out awake saves the wake-up its word would cost.
void wait_out_line_thread(line_device& d)
{
    uint64_t until = machine_now_us() + LINE_THREAD_SPIN_US;
    while (machine_now_us() < until) {
        if (d.reading.try_lock()) {
            d.reading.unlock();
            drain_fd(arrival_fd);  // its word, already heard
            return;
        }
        std::this_thread::yield();
    }
}

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The live process whose UUCP lock file names this device, or 0.
pid_t lock_file_owner(const char* name, std::string* lock_path)
{
    for (const char* directory : LOCK_DIRECTORIES) {
        std::string path = std::string(directory) + "/LCK.." + name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[LOCK_FILE_PID_LENGTH + 2] = {};
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        long pid = n > 0 ? strtol(text, nullptr, 10) : 0;
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            *lock_path = path;
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

// Empty when the device may be ours: no live lock file under the name it
// was given or under the name of the device it leads to.
std::string lock_file_claim(const char* path)
{
    std::string lock_path;
    pid_t owner = lock_file_owner(base_name(path), &lock_path);
    char* real = realpath(path, nullptr);
    if (owner == 0 && real != nullptr && strcmp(base_name(real), base_name(path)) != 0)
        owner = lock_file_owner(base_name(real), &lock_path);
    free(real);
    if (owner == 0)
        return "";
    return std::string(path) + ": busy, locked by process " + std::to_string(owner) + " (" + lock_path + ")";
}

std::string open_failure(const char* path, int error)
{
    std::string reason = std::string(path) + ": " + strerror(error);
    if (error == EACCES)
        reason +=
            "\n\t\tyour user needs access to it: join the group dialout"
            " (sudo adduser $USER dialout), then log in again";
    return reason;
}

// The device opened and locked, or -1 with the reason in d.failure.
int open_device(line_device& d, const char* path)
{
    d.failure = lock_file_claim(path);
    if (!d.failure.empty())
        return -1;
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        d.failure = open_failure(path, errno);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        d.failure =
            errno == EWOULDBLOCK ? std::string(path) + ": busy, in use by another program" : open_failure(path, errno);
        close(fd);
        return -1;
    }
    if (tcgetattr(fd, &d.saved) != 0) {
        d.failure = open_failure(path, errno);
        close(fd);
        return -1;
    }
    ioctl(fd, TIOCEXCL);  // a pty honours it too; root may open it all the same
    struct stat status;
    d.is_pty = fstat(fd, &status) == 0 && major(status.st_rdev) >= UNIX98_PTY_SLAVE_MAJOR &&
               major(status.st_rdev) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
    return fd;
}

epoll_event watch(uint32_t events, uint64_t key)
{
    epoll_event e{};
    e.events = events;
    e.data.u64 = key;
    return e;
}

// Hands the unsent bytes to the kernel as far as it has room (a pty whose
// reader lags may have none); a hang-up loses them, as a wire with nobody
// on it does.
void hand_over(line_device& d)
{
    while (!d.unsent.empty() && !d.hung_up.load()) {
        ssize_t n = write(d.fd, d.unsent.data(), d.unsent.size());
        if (n < 0 && errno == EINTR)
            continue;
        d.kernel_full = n < 0 && errno == EAGAIN;
        if (d.kernel_full)
            return;
        if (n < 0) {
            note_hang_up(d, static_cast<int>(&d - lines), errno);
            d.unsent.clear();
            return;
        }
        d.unsent.erase(0, static_cast<size_t>(n));
    }
}

// The last bytes sent leave at the line's own rate and format before the
// device gets its settings back; bounded, since a device that takes nothing
// must not hold the tool's end.
void drain_output(line_device& d)
{
    uint64_t character_us = d.has_params && d.params.rate > 0
                                ? BITS_PER_CHARACTER * MICROSECONDS_PER_SECOND / static_cast<uint64_t>(d.params.rate)
                                : 0;
    auto until = std::chrono::steady_clock::now() + DRAIN_GRACE +
                 std::chrono::microseconds(character_us * (d.unsent.size() + UART_BYTES_IN_FLIGHT));
    for (;;) {
        hand_over(d);
        int queued = 0;
        bool drained = d.unsent.empty() && !(ioctl(d.fd, TIOCOUTQ, &queued) == 0 && queued > 0);
        if (drained || d.hung_up.load() || std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(LINE_END_POLL);
    }
}

void release_line(line_device& d)
{
    if (d.fd < 0)
        return;
    if (d.reader.joinable()) {
        {
            std::lock_guard<std::mutex> hold(d.handover);
            d.stopping.store(true);
        }
        d.handover_cv.notify_one();
        signal_fd(d.wake_fd);
        d.reader.join();
        epoll_ctl(flow_epoll, EPOLL_CTL_DEL, d.fd, nullptr);
        close(d.line_epoll);
        close(d.wake_fd);
    }
    d.carried.clear();
    drain_output(d);
    tcsetattr(d.fd, TCSANOW, &d.saved);
    if (d.low_latency_asked)
        ioctl(d.fd, TIOCSSERIAL, &d.saved_serial);
    d.low_latency_asked = false;
    ioctl(d.fd, TIOCNXCL);  // a pty outlives us: the next program may open it
    close(d.fd);            // and the flock goes with it
    d.fd = -1;
    d.wake_fd = -1;
    d.line_epoll = -1;
    d.unsent.clear();
    d.kernel_full = false;
    d.mid_line = false;
}

// The driver's open (DTR on): from here on what the device sends may be an
// answer. Nothing has read the device before, so what came before the open
// is all in the kernel's input queue, and goes with it.
void start_receiving(line_device& d, int port)
{
    tcflush(d.fd, TCIFLUSH);
    if (arrival_fd < 0) {
        arrival_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        flow_epoll = epoll_create1(EPOLL_CLOEXEC);
        epoll_event arrival = watch(EPOLLIN, ARRIVAL_KEY);
        epoll_ctl(flow_epoll, EPOLL_CTL_ADD, arrival_fd, &arrival);
    }
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int line_epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event flow_watch = watch(EPOLLIN | EPOLLEXCLUSIVE, static_cast<uint64_t>(port));
    epoll_event line_watch = watch(EPOLLIN | EPOLLEXCLUSIVE, 0);
    epoll_event wake_watch = watch(EPOLLIN, 0);
    if (wake_fd < 0 || arrival_fd < 0 || flow_epoll < 0 || line_epoll < 0 ||
        epoll_ctl(flow_epoll, EPOLL_CTL_ADD, d.fd, &flow_watch) != 0 ||
        epoll_ctl(line_epoll, EPOLL_CTL_ADD, d.fd, &line_watch) != 0 ||
        epoll_ctl(line_epoll, EPOLL_CTL_ADD, wake_fd, &wake_watch) != 0) {
        d.failure = open_failure(device_path(port), errno);
        if (wake_fd >= 0)
            close(wake_fd);
        if (line_epoll >= 0)
            close(line_epoll);
        epoll_ctl(flow_epoll, EPOLL_CTL_DEL, d.fd, nullptr);
        release_line(d);
        return;
    }
    d.wake_fd = wake_fd;
    d.line_epoll = line_epoll;
    d.hung_up.store(false);
    d.stopping.store(false);
    d.reader = std::thread(read_line, port);
}

// Opened when the UART is first configured or DTR goes on, whichever comes
// first; read only from the driver's open on.
void open_line(int port)
{
    line_device& d = lines[port];
    if (d.fd >= 0 || !d.failure.empty())
        return;
    const char* path = device_path(port);
    d.fd = open_device(d, path);
    if (d.fd < 0)
        return;
    ask_low_latency(d);
    if (!apply_settings(d, path)) {
        release_line(d);
        return;
    }
    apply_modem_lines(d);
    if (d.dtr)
        start_receiving(d, port);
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
    if (d.fd < 0)
        open_line(port);
    else if (!apply_settings(d, device_path(port)))
        release_line(d);
}

namespace {

bool transmitter_ready(line_device& d)
{
    if (d.fd < 0 || d.hung_up.load())
        return true;
    if (d.is_pty && !d.kernel_full)
        return true;
    hand_over(d);
    if (!d.unsent.empty())
        return false;  // THRE stays clear until the kernel takes them
    int queued = 0;
    return d.is_pty || !(ioctl(d.fd, TIOCOUTQ, &queued) == 0 && queued >= static_cast<int>(UART_BYTES_IN_FLIGHT));
}

}  // namespace

bool line_thre_on_lsr_read(int port)
{
    bool ready = transmitter_ready(lines[port]);
    pacing_note_transmitter(ready);
    return ready;
}

void line_send(int port, uint8_t byte)
{
    tty_note_activity();
    line_device& d = lines[port];
    if (d.fd < 0 || d.hung_up.load())
        return;
    bool line_starts = !d.mid_line;
    d.mid_line = byte != CR;
    d.unsent += static_cast<char>(byte);
    if (!d.is_pty || line_starts || !d.mid_line)
        hand_over(d);
    // The reader of a pty is woken on this CPU but would run only once the
    // tool sleeps, after the rest of the line: it takes the first byte now.
    if (d.is_pty && line_starts)
        sched_yield();
}

namespace {

// Whole milliseconds until us, rounded up: the caller waits again if a wait
// ends early, and a wait that ends late is owed by the ticks that follow.
int milliseconds_until(uint64_t us)
{
    uint64_t now = machine_now_us();
    uint64_t left_us = us > now ? us - now : 0;
    return static_cast<int>((left_us + MICROSECONDS_PER_MS - 1) / MICROSECONDS_PER_MS);
}

}  // namespace

void pacing_block_until(uint64_t us)
{
    if (flow_epoll < 0) {
        pacing_sleep_until(us);  // no device was ever opened
        return;
    }
    epoll_event events[1 + MODEL_PORTS];
    int ready = epoll_wait(flow_epoll, events, 1 + MODEL_PORTS, milliseconds_until(us));
    if (ready <= 0)
        return;
    for (int i = 0; i < ready; ++i)
        if (events[i].data.u64 == ARRIVAL_KEY) {
            drain_fd(arrival_fd);
            return;
        }
    for (int i = 0; i < ready; ++i) {
        int port = static_cast<int>(events[i].data.u64);
        switch (take_byte_in_flow(port)) {
        case flow_take::taken: return;
        case flow_take::line_thread_reading: wait_out_line_thread(lines[port]); return;
        case flow_take::not_ours: break;
        }
    }
    // Readable, but not for the flow to take (RBR full, bytes carried over, a
    // hang-up): its line thread says when a byte is delivered.
    pollfd arrival = {arrival_fd, POLLIN, 0};
    if (poll(&arrival, 1, milliseconds_until(us)) > 0)
        drain_fd(arrival_fd);
}

void pacing_wake_flow()
{
    signal_fd(arrival_fd);
}

void pacing_hand_over_lines()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (line_device& d : lines)
        if (d.fd >= 0 && !d.unsent.empty())
            hand_over(d);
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
    else if (dtr && !d.reader.joinable())
        start_receiving(d, port);
}

void line_byte_taken(int port)
{
    line_device& d = lines[port];
    bool waiting;
    {
        std::lock_guard<std::mutex> hold(d.handover);
        d.taken = true;
        waiting = d.waiting_for_read;
    }
    if (waiting)
        d.handover_cv.notify_one();
}

const char* line_failure(int port)
{
    const line_device& d = lines[port];
    return d.failure.empty() ? nullptr : d.failure.c_str();
}

void tty_take_cpu_between_lines()
{
    std::chrono::steady_clock::time_point until{};
    for (bool first = true;; first = false) {
        cpu_lock().lock();
        bool under_way = false;
        uint64_t longest_us = 0;
        for (const line_device& d : lines) {
            under_way = under_way || d.mid_line || !d.unsent.empty();  // a CR the kernel had no room for yet
            if (d.mid_line && d.has_params && d.params.rate > 0)
                longest_us = std::max(longest_us, LONGEST_LINE * BITS_PER_CHARACTER * MICROSECONDS_PER_SECOND /
                                                      static_cast<uint64_t>(d.params.rate));
        }
        if (first)
            until = std::chrono::steady_clock::now() + std::chrono::microseconds(longest_us);
        if (!under_way || std::chrono::steady_clock::now() >= until)
            return;
        cpu_lock().unlock();
        std::this_thread::sleep_for(LINE_END_POLL);
    }
}

void tty_release_lines()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (line_device& d : lines)
        release_line(d);
}
