// The device side of COM1 and COM2 on real serial devices (machine.h):
// when a device is opened, read and released.
//
// A port's device is opened when the UART is first configured or DTR goes
// on, and released (the reader stopped, the last bytes sent, its own
// settings back, closed) when DTR and RTS both drop, as the driver's close
// does. It is read from the driver's open (DTR on) only, and what it holds
// then is dropped: input that came before the open is no answer, as on the
// PC, whose driver starts with RBR and the ring empty. A device that cannot
// be opened, that does not take the UART's settings, or that hangs up,
// leaves an absent UART: what is sent is lost, nothing arrives, THRE is
// always set. Why it could not be used is kept for the application, which
// stops the run; a hang-up is said on standard error, and the run ends by
// its timeout.
#include "tty_ports.h"

#include <stdio.h>
#include <string.h>

#include "platform/model/machine.h"
#include "tty_machine.h"

tty_port ports[MODEL_PORTS];

namespace {

void release(int port)
{
    tty_port& p = ports[port];
    if (p.device.fd < 0)
        return;
    if (p.reader.joinable())
        stop_reader(port);
    drain_output(port);
    close_device(p.device);
    p.unsent.clear();
    p.kernel_full = false;
    p.mid_line = false;
}

// Every device back to its own settings and closed: the way out's release.
void release_all()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (int port = 0; port < MODEL_PORTS; ++port)
        release(port);
}

void start_receiving(int port)
{
    if (!start_reader(port))
        release(port);
}

// Opened when the UART is first configured or DTR goes on, whichever comes
// first; read only from the driver's open on.
void open_port(int port)
{
    tty_port& p = ports[port];
    if (p.device.fd >= 0 || !p.failure.empty())
        return;
    const char* path = device_of_port(port);
    p.failure = open_device(p.device, path);
    if (!p.failure.empty())
        return;
    tty_release_at_way_out(release_all);
    p.failure = set_device(p.device, path, p.has_params ? &p.params : nullptr);
    if (!p.failure.empty()) {
        release(port);
        return;
    }
    drive_modem_lines(p.device, p.dtr, p.rts);
    if (p.dtr)
        start_receiving(port);
}

}  // namespace

void note_hang_up(int port, int error)
{
    if (ports[port].hung_up.exchange(true))
        return;
    unwatch_in_flow(port);
    fprintf(stderr, "q_vanto: %s: %s\n", device_of_port(port), error == 0 ? "hung up" : strerror(error));
}

void device_configure(int port, const uart_params& params)
{
    tty_port& p = ports[port];
    p.params = params;
    p.has_params = true;
    if (p.device.fd < 0) {
        open_port(port);
        return;
    }
    std::string refusal = set_device(p.device, device_of_port(port), &p.params);
    if (!refusal.empty()) {
        p.failure = refusal;
        release(port);
    }
}

void device_modem_control(int port, bool dtr, bool rts)
{
    tty_port& p = ports[port];
    p.dtr = dtr;
    p.rts = rts;
    if (p.device.fd < 0) {
        if (dtr)
            open_port(port);
        return;
    }
    drive_modem_lines(p.device, dtr, rts);
    if (!dtr && !rts)
        release(port);
    else if (dtr && !p.reader.joinable())
        start_receiving(port);
}

void device_rbr_read(int port)
{
    delivery_rbr_read(ports[port].delivery);
}

const char* device_failure(int port)
{
    const tty_port& p = ports[port];
    return p.failure.empty() ? nullptr : p.failure.c_str();
}
