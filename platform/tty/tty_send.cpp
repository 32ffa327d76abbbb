// Sending on the tty machine.
//
// THRE follows the kernel's output queue, which may hold no more than the
// 8250's holding and shift registers do, so a real wire paces the tool as
// the UART would. A pty reports an empty queue and has no wire to pace, nor
// has a device server on the network (its own port paces it):
// there THRE is clear only while bytes wait for room in the kernel, and the
// bytes of a line are handed over together when the tool next sleeps or
// ends the line (the first at once, and the CPU with it, so that the other
// side reads it before the tool goes on), which saves a system call and a
// wake-up of the other side for every character.
//
// A line under way: from the first character the UART is given after a CR
// up to the next CR. A break waits for that CR (tty_signals.cpp).
#include <errno.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "pc/control_characters.h"
#include "platform/model/machine.h"
#include "platform/model/transcript.h"
#include "tty_machine.h"
#include "tty_ports.h"

namespace {

// A break waits at most for a line this long to go out, 10 bits a character.
constexpr uint64_t LONGEST_LINE = 256;
constexpr uint64_t BITS_PER_CHARACTER = 10;
constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
// What a close waits beyond the time the last bytes need on the wire.
constexpr std::chrono::milliseconds DRAIN_GRACE{50};
constexpr std::chrono::milliseconds DRAIN_POLL{1};

uint64_t microseconds_for(uint64_t characters, const tty_port& p)
{
    return p.has_params && p.params.rate > 0
               ? characters * BITS_PER_CHARACTER * MICROSECONDS_PER_SECOND / static_cast<uint64_t>(p.params.rate)
               : 0;
}

bool transmitter_ready(int port)
{
    tty_port& p = ports[port];
    if (p.device.fd < 0 || p.hung_up.load())
        return true;
    if (p.device.no_wire && !p.kernel_full)
        return true;
    hand_over(port);
    if (!p.unsent.empty())
        return false;  // THRE stays clear until the kernel takes them
    int queued = 0;
    return p.device.no_wire ||
           !(ioctl(p.device.fd, TIOCOUTQ, &queued) == 0 && queued >= static_cast<int>(UART_BYTES_IN_FLIGHT));
}

}  // namespace

// As far as the kernel has room (a pty whose reader lags may have none); a
// hang-up loses them, as a wire with nobody on it does.
void hand_over(int port)
{
    tty_port& p = ports[port];
    while (!p.unsent.empty() && !p.hung_up.load()) {
        ssize_t n = write_device(p.device, reinterpret_cast<const uint8_t*>(p.unsent.data()), p.unsent.size());
        if (n < 0 && errno == EINTR)
            continue;
        p.kernel_full = n < 0 && errno == EAGAIN;
        if (p.kernel_full)
            return;
        if (n < 0) {
            note_hang_up(port, errno);
            p.unsent.clear();
            return;
        }
        p.unsent.erase(0, static_cast<size_t>(n));
    }
}

// At the port's own rate and format, before the device gets its settings
// back; bounded, since a device that takes nothing must not hold the
// tool's end.
void drain_output(int port)
{
    tty_port& p = ports[port];
    auto until = std::chrono::steady_clock::now() + DRAIN_GRACE +
                 std::chrono::microseconds(microseconds_for(p.unsent.size() + UART_BYTES_IN_FLIGHT, p));
    for (;;) {
        hand_over(port);
        int queued = 0;
        bool drained = p.unsent.empty() && !(ioctl(p.device.fd, TIOCOUTQ, &queued) == 0 && queued > 0);
        if (drained || p.hung_up.load() || std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(DRAIN_POLL);
    }
}

bool line_under_way(uint64_t* longest_us)
{
    bool under_way = false;
    *longest_us = 0;
    for (const tty_port& p : ports) {
        under_way = under_way || p.mid_line || !p.unsent.empty();  // a CR the kernel had no room for yet
        if (p.mid_line)
            *longest_us = std::max(*longest_us, microseconds_for(LONGEST_LINE, p));
    }
    return under_way;
}

bool device_thre_on_lsr_read(int port)
{
    bool ready = transmitter_ready(port);
    pacing_note_transmitter(ready);
    return ready;
}

void device_send(int port, uint8_t byte)
{
    tty_note_activity();
    transcript_sent(port, byte);
    tty_port& p = ports[port];
    if (p.device.fd < 0 || p.hung_up.load())
        return;
    bool line_starts = !p.mid_line;
    p.mid_line = byte != CR;
    p.unsent += static_cast<char>(byte);
    // The reader of a pty is woken on this CPU but would run only once the
    // tool sleeps, after the rest of the line: it takes the first byte now.
    // A device server gets the line in one segment.
    bool first_byte_now = line_starts && p.device.is_pty;
    if (!p.device.no_wire || first_byte_now || !p.mid_line)
        hand_over(port);
    if (first_byte_now)
        sched_yield();
}

void pacing_hand_over_output()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (int port = 0; port < MODEL_PORTS; ++port)
        if (ports[port].device.fd >= 0 && !ports[port].unsent.empty())
            hand_over(port);
}
