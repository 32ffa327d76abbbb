// The device side of COM1 and COM2 on Windows COM ports (machine.h): when a
// port is opened, read and released.
//
// The port is opened, for this process alone, when the UART is first
// configured or DTR goes on, and released (its own DCB and timeouts back,
// closed) when DTR and RTS both drop, as the driver's close does. It is read
// from the driver's open (DTR on) only, and what it holds then is purged:
// input that came before the open is no answer, as on the PC, whose driver
// starts with RBR and the ring empty. A port that cannot be opened, or
// whose driver refuses the UART's settings, ends the run at once, naming
// the port and the system's reason.
#include "win_ports.h"

#include <stdio.h>

#include "platform/model/machine.h"
#include "win_machine.h"

win_port ports[MODEL_PORTS];

namespace {

std::atomic<bool> any_port_open{false};

void release(int port)
{
    win_port& p = ports[port];
    if (!device_is_open(p.device))
        return;
    if (p.reader.joinable())
        stop_reader(port);
    finish_sending(port);
    close_device(p.device);
    any_port_open.store(device_is_open(ports[0].device) || device_is_open(ports[1].device));
}

bool port_open()
{
    return any_port_open.load();
}

void release_all()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (int port = 0; port < MODEL_PORTS; ++port)
        release(port);
}

// A port whose driver refuses them is released and stays an absent UART,
// and the run's stop says why.
bool configure(int port)
{
    win_port& p = ports[port];
    p.failure = set_device(p.device, device_of_port(port), p.has_params ? &p.params : nullptr, p.dtr, p.rts);
    if (p.failure.empty())
        return true;
    release(port);
    return false;
}

// Opened when the UART is first configured or DTR goes on, whichever comes
// first; read only from the driver's open on.
void open_port(int port)
{
    win_port& p = ports[port];
    if (device_is_open(p.device) || !p.failure.empty())
        return;
    p.failure = open_device(p.device, device_of_port(port));
    if (!p.failure.empty())
        return;
    win_ports_at_way_out(port_open, release_all);
    p.dead.store(false);
    start_sending(p);
    any_port_open.store(true);
    if (!configure(port))
        return;
    drive_modem_lines(p.device, p.dtr, p.rts);
    if (p.dtr)
        start_reader(port);
}

}  // namespace

void note_dead(int port)
{
    if (!ports[port].dead.exchange(true))
        fprintf(stderr, "q_vanto: %s: the port stopped working\n", device_of_port(port));
}

void device_configure(int port, const uart_params& params)
{
    win_port& p = ports[port];
    p.params = params;
    p.has_params = true;
    if (device_is_open(p.device))
        configure(port);
    else
        open_port(port);
}

void device_modem_control(int port, bool dtr, bool rts)
{
    win_port& p = ports[port];
    p.dtr = dtr;
    p.rts = rts;
    if (!device_is_open(p.device)) {
        if (dtr)
            open_port(port);
        return;
    }
    drive_modem_lines(p.device, dtr, rts);
    if (!dtr && !rts)
        release(port);
    else if (dtr && !p.reader.joinable())
        start_reader(port);
}

void device_rbr_read(int port)
{
    delivery_rbr_read(ports[port].delivery);
}

const char* device_failure(int port)
{
    const win_port& p = ports[port];
    return p.failure.empty() ? nullptr : p.failure.c_str();
}
