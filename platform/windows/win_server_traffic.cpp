// A device server's traffic on the Windows machine (platform/net/
// device_server.h). The server's own port paces the line, so the bytes of a
// line gather and go in one write when it ends or the tool next sleeps:
// one segment a line, not one a character. THRE is clear only while the
// system has no room for them. A reader thread waits on the socket's event
// and hands the UART what comes, one byte at a time (byte_delivery.h).
#include "pc/control_characters.h"
#include "platform/model/machine.h"
#include "win_machine.h"
#include "win_ports.h"

namespace {

constexpr size_t READ_CHUNK = 64;

// All the socket holds now; false once the reader is stopped or the
// connection is gone.
bool read_arrived(int port)
{
    win_port& p = ports[port];
    for (;;) {
        uint8_t chunk[READ_CHUNK];
        ssize_t n = read_device_server(p.device.server, p.device.socket, chunk, sizeof chunk);
        if (n < 0 && socket_error() == WOULD_BLOCK)
            return true;
        if (n <= 0) {
            note_dead(port);  // closed by the server: the port stays dead
            return false;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (!deliver_byte(p.delivery, port, chunk[i]))
                return false;
    }
}

}  // namespace

void run_server_reader(int port)
{
    win_port& p = ports[port];
    WSAEVENT readable = WSACreateEvent();
    WSAEventSelect(p.device.socket, readable, FD_READ | FD_CLOSE);
    for (;;) {
        WSANETWORKEVENTS seen;
        WSAEnumNetworkEvents(p.device.socket, readable, &seen);  // the event is reset before the read
        if (!read_arrived(port))
            break;
        HANDLE events[2] = {p.stop, readable};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
    }
    WSACloseEvent(readable);
}

// As far as the system has room; a closed connection loses them, as a
// wire with nobody on it does.
void server_hand_over(int port)
{
    win_port& p = ports[port];
    while (!p.unsent.empty() && !p.dead.load()) {
        ssize_t n = write_device_server(p.device.server, p.device.socket,
                                        reinterpret_cast<const uint8_t*>(p.unsent.data()), p.unsent.size());
        p.server_full = n < 0 && socket_error() == WOULD_BLOCK;
        if (p.server_full)
            return;
        if (n < 0) {
            note_dead(port);
            p.unsent.clear();
            return;
        }
        p.unsent.erase(0, static_cast<size_t>(n));
    }
}

bool server_thre(int port)
{
    win_port& p = ports[port];
    if (p.server_full)
        server_hand_over(port);
    return !p.server_full;
}

void server_send(int port, uint8_t byte)
{
    ports[port].unsent += static_cast<char>(byte);
    if (byte == CR)
        server_hand_over(port);
}
