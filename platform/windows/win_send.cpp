// Sending on the Windows machine: one overlapped write of one byte at a
// time. THRE is clear while that write is under way or the driver's output
// queue holds as many bytes as the 8250's holding and shift registers, so a
// real wire paces the tool as the UART would. A device server gets whole
// lines (win_server_traffic.cpp).
#include "platform/model/machine.h"
#include "platform/model/transcript.h"
#include "win_machine.h"
#include "win_ports.h"

namespace {

// False while the last byte's write is still under way.
bool write_done(win_port& p)
{
    if (!p.write_pending)
        return true;
    DWORD n;
    if (!GetOverlappedResult(p.device.handle, &p.write, &n, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE)
        return false;
    p.write_pending = false;
    return true;
}

}  // namespace

void start_sending(win_port& p)
{
    p.write_pending = false;
    p.unsent.clear();
    p.server_full = false;
    p.write = OVERLAPPED{};
    p.write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void finish_sending(int port)
{
    win_port& p = ports[port];
    server_hand_over(port);
    if (p.write_pending) {
        DWORD n;
        GetOverlappedResult(p.device.handle, &p.write, &n, TRUE);
        p.write_pending = false;
    }
    CloseHandle(p.write.hEvent);
}

bool device_thre_on_lsr_read(int port)
{
    win_port& p = ports[port];
    if (!device_is_open(p.device) || p.dead.load())
        return true;
    if (p.device.socket != NO_SOCKET) {
        bool ready = server_thre(port);
        pacing_note_transmitter(ready);
        return ready;
    }
    if (!write_done(p)) {
        pacing_note_transmitter(false);
        return false;
    }
    DWORD errors;
    COMSTAT status;
    bool ready = !(ClearCommError(p.device.handle, &errors, &status) && status.cbOutQue >= UART_BYTES_IN_FLIGHT);
    pacing_note_transmitter(ready);
    return ready;
}

void device_send(int port, uint8_t byte)
{
    win_note_activity();
    transcript_sent(port, byte);
    win_port& p = ports[port];
    if (!device_is_open(p.device) || p.dead.load())
        return;
    if (p.device.socket != NO_SOCKET) {
        server_send(port, byte);
        return;
    }
    if (!write_done(p)) {
        DWORD n;
        GetOverlappedResult(p.device.handle, &p.write, &n, TRUE);  // written over a busy THR: wait, as the wire would
    }
    p.writing = byte;
    ResetEvent(p.write.hEvent);
    if (WriteFile(p.device.handle, &p.writing, 1, nullptr, &p.write))
        return;
    if (GetLastError() == ERROR_IO_PENDING)
        p.write_pending = true;
    else
        note_dead(port);  // unplugged: the byte is lost, as on a wire with nobody on it
}

// Each byte goes to a COM port as it is sent; what a line gathered for a
// device server goes before the tool sleeps.
void pacing_hand_over_output()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (int port = 0; port < MODEL_PORTS; ++port)
        if (ports[port].device.socket != NO_SOCKET)
            server_hand_over(port);
}
