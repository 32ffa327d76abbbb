// Receiving on the Windows machine: a reader thread per port (a device
// server's: win_server_traffic.cpp) waits for EV_RXCHAR, reads what has
// come and hands the UART one byte at a time (byte_delivery.h). The main flow, waiting for a byte in its empty polls,
// is woken by each byte delivered (win_flow_wait.cpp).
#include "platform/model/machine.h"
#include "win_machine.h"
#include "win_ports.h"

namespace {

constexpr DWORD READ_CHUNK = 64;

// How long the reader waits for EV_RXCHAR before it looks anyway: a byte
// that came between its last read and the wait is then late, never lost.
constexpr DWORD RECEIVE_POLL_MS = 20;

// Finishes an overlapped operation, or cancels it when the reader is
// stopped first; false unless it completed.
bool finish(win_port& p, OVERLAPPED& operation, DWORD* n)
{
    HANDLE events[2] = {p.stop, operation.hEvent};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
        CancelIoEx(p.device.handle, &operation);
    return GetOverlappedResult(p.device.handle, &operation, n, TRUE) != 0;
}

// Whatever has come; false once the port has failed.
bool read_arrived(int port, OVERLAPPED& read)
{
    win_port& p = ports[port];
    for (;;) {
        uint8_t chunk[READ_CHUNK];
        DWORD n = 0;
        ResetEvent(read.hEvent);
        if (!ReadFile(p.device.handle, chunk, sizeof chunk, &n, &read)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!finish(p, read, &n))
                return WaitForSingleObject(p.stop, 0) == WAIT_OBJECT_0;  // cancelled: not a failure
        }
        if (n == 0)
            return true;
        for (DWORD i = 0; i < n; ++i)
            if (!deliver_byte(p.delivery, port, chunk[i]))
                return true;
    }
}

void run_reader(int port)
{
    win_port& p = ports[port];
    OVERLAPPED event{};
    OVERLAPPED read{};
    event.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetCommMask(p.device.handle, EV_RXCHAR);
    bool waiting = false;
    DWORD mask = 0;
    for (;;) {
        if (!waiting) {
            ResetEvent(event.hEvent);
            if (!WaitCommEvent(p.device.handle, &mask, &event) && GetLastError() != ERROR_IO_PENDING)
                break;
            waiting = true;
        }
        HANDLE events[2] = {p.stop, event.hEvent};
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, RECEIVE_POLL_MS);
        if (woke == WAIT_OBJECT_0)
            break;
        if (woke == WAIT_OBJECT_0 + 1)
            waiting = false;
        if (!read_arrived(port, read)) {
            note_dead(port);  // unplugged: the port stays dead
            break;
        }
    }
    DWORD ignored;
    if (waiting)
        finish(p, event, &ignored);
    CloseHandle(event.hEvent);
    CloseHandle(read.hEvent);
}

}  // namespace

void start_reader(int port)
{
    win_port& p = ports[port];
    drop_input(p.device);
    p.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    delivery_start(p.delivery);
    p.reader = std::thread(p.device.socket != NO_SOCKET ? run_server_reader : run_reader, port);
}

// The CPU lock held: the reader never blocks on it, and ends once stopped.
void stop_reader(int port)
{
    win_port& p = ports[port];
    delivery_stop(p.delivery);
    SetEvent(p.stop);
    p.reader.join();
    CloseHandle(p.stop);
    p.stop = nullptr;
}
