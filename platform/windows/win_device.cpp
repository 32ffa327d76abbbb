// The device half of the Windows machine (win_device.h).
//
// COMn is bound to the port named after the download file or by
// Q_VANTO_COMn (a name such as COM7, a device path, or a device server's
// tcp:// or rfc2217:// address), COM1 and COM2 by default. The system does no flow control
// of its own: DC1 and DC3 are the device's answers, and RTS and DTR follow
// the UART's MCR through EscapeCommFunction. A port without modem lines (a
// pty under Wine answers ERROR_NOT_SUPPORTED) just has none.
#include "win_device.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/model/device_argument.h"
#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

const char* const PORT_NAMES[MODEL_PORTS] = {"COM1", "COM2"};

std::string unusable(const char* path, const char* what, DWORD error)
{
    char reason[256];
    win_error_text(error, reason, sizeof reason);
    return std::string(path) + ": " + what + reason;
}

}  // namespace

// "\\.\COMn" for a bare COM name (needed from COM10 up), else as given.
const char* device_of_port(int port)
{
    static char paths[MODEL_PORTS][MAX_PATH];
    const char* name = named_device();  // the command line's serves whichever port the run uses
    if (name == nullptr)
        name = getenv(PORT_VARIABLES[port]);
    if (name == nullptr || *name == 0)
        name = PORT_NAMES[port];
    bool bare = strncmp(name, "\\\\", 2) != 0 && strchr(name, '\\') == nullptr && strchr(name, '/') == nullptr;
    snprintf(paths[port], sizeof paths[port], bare ? "\\\\.\\%s" : "%s", name);
    return paths[port];
}

void win_error_text(DWORD error, char* text, size_t size)
{
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             static_cast<DWORD>(size), nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        --n;
    if (n == 0)
        n = static_cast<DWORD>(snprintf(text, size, "error %lu", error));
    text[n < size ? n : size - 1] = 0;
}

bool device_is_open(const win_device& d)
{
    return d.handle != INVALID_HANDLE_VALUE || d.socket != NO_SOCKET;
}

std::string open_device(win_device& d, const char* path)
{
    if (device_server_of(path) != NOT_A_SERVER) {
        std::string failure;
        d.socket = connect_device_server(d.server, path, &failure);
        return failure;
    }
    HANDLE h =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return unusable(path, "", GetLastError());
    d.saved_dcb.DCBlength = sizeof d.saved_dcb;
    if (!GetCommState(h, &d.saved_dcb) || !GetCommTimeouts(h, &d.saved_timeouts)) {
        DWORD error = GetLastError();
        CloseHandle(h);
        return unusable(path, "", error);
    }
    d.handle = h;
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(h, &timeouts);
    d.has_modem_lines = true;
    return "";
}

// Windows' drivers refuse what they cannot do (a rate or frame they lack)
// rather than set something else.
std::string set_device(win_device& d, const char* path, const uart_params* params, bool dtr, bool rts)
{
    if (d.socket != NO_SOCKET) {
        if (params != nullptr)
            set_server_line(d.server, d.socket, *params);
        set_server_modem_lines(d.server, d.socket, dtr, rts);
        return "";
    }
    DCB dcb = d.saved_dcb;
    dcb.DCBlength = sizeof dcb;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (params != nullptr) {
        if (params->rate > 0)
            dcb.BaudRate = static_cast<DWORD>(params->rate);
        dcb.ByteSize = static_cast<BYTE>(params->data_bits);
        dcb.fParity = params->parity != 'N';
        dcb.Parity = params->parity == 'E' ? EVENPARITY : params->parity == 'O' ? ODDPARITY : NOPARITY;
        dcb.StopBits = params->stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    }
    return SetCommState(d.handle, &dcb) != 0 ? "" : unusable(path, "settings not taken: ", GetLastError());
}

void drive_modem_lines(win_device& d, bool dtr, bool rts)
{
    if (d.socket != NO_SOCKET) {
        set_server_modem_lines(d.server, d.socket, dtr, rts);
        return;
    }
    if (!d.has_modem_lines)
        return;
    if (!EscapeCommFunction(d.handle, dtr ? SETDTR : CLRDTR) || !EscapeCommFunction(d.handle, rts ? SETRTS : CLRRTS))
        d.has_modem_lines = false;  // a pty: nothing to drive
}

// Nothing has read the port before the driver's open, so what came before
// it is all in the driver's input buffer. A device server is reached at the
// open: nothing came before it.
void drop_input(const win_device& d)
{
    if (d.handle != INVALID_HANDLE_VALUE)
        PurgeComm(d.handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

void close_device(win_device& d)
{
    if (d.socket != NO_SOCKET) {
        close_socket(d.socket);
        d.socket = NO_SOCKET;
        return;
    }
    SetCommState(d.handle, &d.saved_dcb);
    SetCommTimeouts(d.handle, &d.saved_timeouts);
    CloseHandle(d.handle);
    d.handle = INVALID_HANDLE_VALUE;
}
