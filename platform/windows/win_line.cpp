// The line side of COM1 and COM2 on Windows COM ports.
//
// COMn is bound to the port named by Q_VANTO_COMn (a name such as COM7, or
// a device path), COM1 and COM2 by default. The port is opened, for this
// process alone, when the UART is first configured or DTR goes on, and
// released (its own DCB and timeouts back, closed) when DTR and RTS both
// drop, as the driver's close does. It is read from the driver's open (DTR
// on) only, and what it holds then is purged: input that came before the
// open is no answer, as on the PC, whose driver starts with RBR and the
// ring empty. A port that cannot be opened, or whose driver refuses the
// line's settings, ends the run at once, naming the port and the system's
// reason.
//
// The system does no flow control of its own: DC1 and DC3 are the device's
// answers, and RTS and DTR follow the UART's MCR through
// EscapeCommFunction. A port without modem lines (a pty under Wine answers
// ERROR_NOT_SUPPORTED) just has none.
//
// Receiving: a reader thread waits for EV_RXCHAR, reads what has come and
// offers the model one byte at a time, each as a receive interrupt under
// the CPU lock; a byte refused because RBR still holds the last one is
// offered again once RBR has been read. The main flow, waiting for a byte
// in its empty polls, is woken by each byte delivered.
// Sending: one overlapped write of one byte at a time; THRE is clear while
// that write is under way or the driver's output queue holds as many bytes
// as the 8250's holding and shift registers, so a real line paces the tool
// as the UART would.
//
// Threads, locks, their order and the wake channels: machine.h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

const char* const PORT_NAMES[MODEL_PORTS] = {"COM1", "COM2"};

constexpr DWORD READ_CHUNK = 64;

// How long the reader waits for EV_RXCHAR before it looks anyway: a byte
// that came between its last read and the wait is then late, never lost.
constexpr DWORD RECEIVE_POLL_MS = 20;

struct line_device {
    HANDLE port = INVALID_HANDLE_VALUE;  // from the open until the release
    DCB saved_dcb{};
    COMMTIMEOUTS saved_timeouts{};
    bool has_params = false;
    line_params params{};
    bool dtr = false;
    bool rts = false;
    bool has_modem_lines = true;
    std::atomic<bool> dead{false};  // the port failed: sends are lost, nothing arrives
    std::string failure;            // why it could not be opened; the port stays an absent UART

    OVERLAPPED write{};  // the write under way, if write_pending
    bool write_pending = false;
    uint8_t writing = 0;

    std::thread reader;
    HANDLE stop = nullptr;   // set: the reader ends
    HANDLE taken = nullptr;  // set: RBR was read
};

line_device lines[MODEL_PORTS];
std::atomic<bool> any_line_open{false};

// Set to end the main flow's wait for a byte.
HANDLE arrival_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

// "\\.\COMn" for a bare COM name (needed from COM10 up), else as given.
void device_path(int port, char* path, size_t size)
{
    const char* name = getenv(PORT_VARIABLES[port]);
    if (name == nullptr || *name == 0)
        name = PORT_NAMES[port];
    bool bare = strncmp(name, "\\\\", 2) != 0 && strchr(name, '\\') == nullptr && strchr(name, '/') == nullptr;
    snprintf(path, size, bare ? "\\\\.\\%s" : "%s", name);
}

}  // namespace

const char* win_line_device(int port)
{
    static char paths[MODEL_PORTS][MAX_PATH];
    device_path(port, paths[port], sizeof paths[port]);
    return paths[port];
}

namespace {

// Said once: the run then ends by its reply timeout.
void note_dead(line_device& d, int port)
{
    if (!d.dead.exchange(true))
        fprintf(stderr, "q_vanto: %s: the port stopped working\n", win_line_device(port));
}

// False when the driver refuses them (a rate or frame it lacks); Windows'
// drivers refuse what they cannot do rather than set something else.
bool apply_settings(line_device& d)
{
    DCB dcb = d.saved_dcb;
    dcb.DCBlength = sizeof dcb;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = d.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = d.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (d.has_params) {
        const line_params& p = d.params;
        if (p.rate > 0)
            dcb.BaudRate = static_cast<DWORD>(p.rate);
        dcb.ByteSize = static_cast<BYTE>(p.data_bits);
        dcb.fParity = p.parity != 'N';
        dcb.Parity = p.parity == 'E' ? EVENPARITY : p.parity == 'O' ? ODDPARITY : NOPARITY;
        dcb.StopBits = p.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    }
    return SetCommState(d.port, &dcb) != 0;
}

void apply_modem_lines(line_device& d)
{
    if (!d.has_modem_lines)
        return;
    if (!EscapeCommFunction(d.port, d.dtr ? SETDTR : CLRDTR) || !EscapeCommFunction(d.port, d.rts ? SETRTS : CLRRTS))
        d.has_modem_lines = false;  // a pty: nothing to drive
}

// The CPU lock, unless the line is stopped while waiting for it.
bool take_cpu(const line_device& d)
{
    while (!cpu_lock().try_lock()) {
        if (WaitForSingleObject(d.stop, 0) == WAIT_OBJECT_0)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// One receive interrupt per byte, each after RBR has been read.
bool deliver(line_device& d, int port, uint8_t byte)
{
    for (;;) {
        ResetEvent(d.taken);
        if (!take_cpu(d))
            return false;
        bool accepted = model_receive(port, byte);
        cpu_lock().unlock();
        if (accepted) {
            pacing_note_arrival();
            return true;
        }
        HANDLE events[2] = {d.stop, d.taken};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
            return false;
    }
}

// Finishes an overlapped operation, or cancels it when the line is stopped
// first; false unless it completed.
bool finish(line_device& d, OVERLAPPED& operation, DWORD* n)
{
    HANDLE events[2] = {d.stop, operation.hEvent};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
        CancelIoEx(d.port, &operation);
    return GetOverlappedResult(d.port, &operation, n, TRUE) != 0;
}

// Whatever has come; false once the port has failed.
bool read_arrived(line_device& d, int port, OVERLAPPED& read)
{
    for (;;) {
        uint8_t chunk[READ_CHUNK];
        DWORD n = 0;
        ResetEvent(read.hEvent);
        if (!ReadFile(d.port, chunk, sizeof chunk, &n, &read)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!finish(d, read, &n))
                return WaitForSingleObject(d.stop, 0) == WAIT_OBJECT_0;  // cancelled: not a failure
        }
        if (n == 0)
            return true;
        for (DWORD i = 0; i < n; ++i)
            if (!deliver(d, port, chunk[i]))
                return true;
    }
}

void read_line(int port)
{
    line_device& d = lines[port];
    OVERLAPPED event{};
    OVERLAPPED read{};
    event.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetCommMask(d.port, EV_RXCHAR);
    bool waiting = false;
    DWORD mask = 0;
    for (;;) {
        if (!waiting) {
            ResetEvent(event.hEvent);
            if (!WaitCommEvent(d.port, &mask, &event) && GetLastError() != ERROR_IO_PENDING)
                break;
            waiting = true;
        }
        HANDLE events[2] = {d.stop, event.hEvent};
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, RECEIVE_POLL_MS);
        if (woke == WAIT_OBJECT_0)
            break;
        if (woke == WAIT_OBJECT_0 + 1)
            waiting = false;
        if (!read_arrived(d, port, read)) {
            note_dead(d, port);  // unplugged: the line stays dead
            break;
        }
    }
    DWORD ignored;
    if (waiting)
        finish(d, event, &ignored);
    CloseHandle(event.hEvent);
    CloseHandle(read.hEvent);
}

// Said by the run's stop, once the driver's open is done.
void note_unusable(line_device& d, const char* path, const char* what, DWORD error)
{
    char reason[256];
    win_error_text(error, reason, sizeof reason);
    d.failure = std::string(path) + ": " + what + reason;
}

// False while the last byte's write is still under way.
bool write_done(line_device& d)
{
    if (!d.write_pending)
        return true;
    DWORD n;
    if (!GetOverlappedResult(d.port, &d.write, &n, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE)
        return false;
    d.write_pending = false;
    return true;
}

void release_line(line_device& d)
{
    if (d.port == INVALID_HANDLE_VALUE)
        return;
    if (d.reader.joinable()) {
        SetEvent(d.stop);
        d.reader.join();
        CloseHandle(d.stop);
        CloseHandle(d.taken);
        d.taken = nullptr;
    }
    if (d.write_pending) {
        DWORD n;
        GetOverlappedResult(d.port, &d.write, &n, TRUE);  // the last byte goes out whole
        d.write_pending = false;
    }
    SetCommState(d.port, &d.saved_dcb);
    SetCommTimeouts(d.port, &d.saved_timeouts);
    CloseHandle(d.port);
    CloseHandle(d.write.hEvent);
    d.port = INVALID_HANDLE_VALUE;
    any_line_open.store(lines[0].port != INVALID_HANDLE_VALUE || lines[1].port != INVALID_HANDLE_VALUE);
}

// The driver's open (DTR on): from here on what the device sends may be an
// answer. Nothing has read the port before, so what came before the open is
// all in the driver's input buffer, and goes with it.
void start_receiving(line_device& d, int port)
{
    PurgeComm(d.port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    d.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    d.taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    d.reader = std::thread(read_line, port);
}

// The line's settings; a port whose driver refuses them is released and
// stays an absent UART, and the run's stop says why.
bool configure(line_device& d, int port)
{
    if (apply_settings(d))
        return true;
    note_unusable(d, win_line_device(port), "settings not taken: ", GetLastError());
    release_line(d);
    return false;
}

// Opened when the UART is first configured or DTR goes on, whichever comes
// first; read only from the driver's open on.
void open_line(int port)
{
    line_device& d = lines[port];
    if (d.port != INVALID_HANDLE_VALUE || !d.failure.empty())
        return;
    char path[MAX_PATH];
    device_path(port, path, sizeof path);
    HANDLE h =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        note_unusable(d, path, "", GetLastError());
        return;
    }
    d.saved_dcb.DCBlength = sizeof d.saved_dcb;
    if (!GetCommState(h, &d.saved_dcb) || !GetCommTimeouts(h, &d.saved_timeouts)) {
        DWORD error = GetLastError();
        CloseHandle(h);
        note_unusable(d, path, "", error);
        return;
    }
    d.port = h;
    d.dead.store(false);
    d.write_pending = false;
    d.write = OVERLAPPED{};
    d.write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    any_line_open.store(true);
    // Reads return at once with what has come.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(h, &timeouts);
    d.has_modem_lines = true;
    if (!configure(d, port))
        return;
    apply_modem_lines(d);
    if (d.dtr)
        start_receiving(d, port);
}

}  // namespace

void line_configure(int port, const line_params& params)
{
    line_device& d = lines[port];
    d.params = params;
    d.has_params = true;
    if (d.port != INVALID_HANDLE_VALUE)
        configure(d, port);
    else
        open_line(port);
}

bool line_thre_on_lsr_read(int port)
{
    line_device& d = lines[port];
    if (d.port == INVALID_HANDLE_VALUE || d.dead.load())
        return true;
    if (!write_done(d)) {
        pacing_note_transmitter(false);
        return false;
    }
    DWORD errors;
    COMSTAT status;
    bool ready = !(ClearCommError(d.port, &errors, &status) && status.cbOutQue >= UART_BYTES_IN_FLIGHT);
    pacing_note_transmitter(ready);
    return ready;
}

void line_send(int port, uint8_t byte)
{
    win_note_activity();
    line_device& d = lines[port];
    if (d.port == INVALID_HANDLE_VALUE || d.dead.load())
        return;
    if (!write_done(d)) {
        DWORD n;
        GetOverlappedResult(d.port, &d.write, &n, TRUE);  // written over a busy THR: wait, as the wire would
    }
    d.writing = byte;
    ResetEvent(d.write.hEvent);
    if (WriteFile(d.port, &d.writing, 1, nullptr, &d.write))
        return;
    if (GetLastError() == ERROR_IO_PENDING)
        d.write_pending = true;
    else
        note_dead(d, port);  // unplugged: the byte is lost, as on a wire with nobody on it
}

void line_modem_control(int port, bool dtr, bool rts)
{
    line_device& d = lines[port];
    d.dtr = dtr;
    d.rts = rts;
    if (d.port == INVALID_HANDLE_VALUE) {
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

const char* line_failure(int port)
{
    const line_device& d = lines[port];
    return d.failure.empty() ? nullptr : d.failure.c_str();
}

void line_byte_taken(int port)
{
    line_device& d = lines[port];
    if (d.taken != nullptr)
        SetEvent(d.taken);
}

bool win_line_open()
{
    return any_line_open.load();
}

void win_release_lines()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    for (line_device& d : lines)
        release_line(d);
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

void pacing_block_until(uint64_t us)
{
    uint64_t now = machine_now_us();
    WaitForSingleObject(arrival_event, us > now ? static_cast<DWORD>((us - now + 999) / 1000) : 0);
}

void pacing_wake_flow()
{
    SetEvent(arrival_event);
}

// Each byte goes to the system as it is sent.
void pacing_hand_over_lines() {}
