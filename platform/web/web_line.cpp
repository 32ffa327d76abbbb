// The line side of COM1 and COM2 on ports of the Web Serial API.
//
// The page binds the port its user chose to COM1; COM2 has none there. The
// port is opened with the UART's settings when the driver's open turns DTR
// on, and closed, what was sent handed over first, when DTR and RTS both
// drop, as the driver's close does. A port that cannot be opened leaves an
// absent UART, and why is kept for the application, which stops the run.
//
// Receiving: the JavaScript half reads the port while the program awaits,
// and the bytes reach the UART when the pause ends (web_deliver_received),
// one receive interrupt each. What the port held before the open is no
// answer: Web Serial does not say that an open empties the port's input, so
// what came before the first line goes out is dropped then.
// Sending: the bytes of a line are handed to the port together, at its CR
// or when the program is about to pause, as the tty machine does on a pty.
// The browser tells nothing of the port's output queue, and the page keeps
// what it has not yet taken, a line at most: THRE is always set, and a real
// line paces itself in the system's queue.
#include <emscripten.h>
#include <string.h>

#include "pc/control_characters.h"
#include "platform/model/machine.h"
#include "platform/model/transcript.h"
#include "web_machine.h"

namespace {

// A close waits for the last line to go out, at most the time of the
// longest line at the port's rate and a little more.
constexpr double DRAIN_GRACE_MS = 50;
constexpr double LONGEST_LINE = 256;
constexpr double BITS_PER_CHARACTER = 10;
constexpr double MS_PER_SECOND = 1000;
constexpr size_t NAME_SIZE = 128;
constexpr size_t FAILURE_SIZE = 256;

struct line_state {
    bool has_params = false;
    uart_params params{};
    bool open = false;
    bool failed = false;
    char failure[FAILURE_SIZE] = {};
};

line_state lines[MODEL_PORTS];
char device_names[MODEL_PORTS][NAME_SIZE];

// clang-format off
EM_ASYNC_JS(int, js_line_open, (int port, int rate, int data_bits, int parity, int stop_bits), {
    return await Module.machine.open(port, rate, data_bits, String.fromCharCode(parity), stop_bits);
});
EM_ASYNC_JS(void, js_line_close, (int port, double drain_ms), { await Module.machine.close(port, drain_ms); });
EM_JS(void, js_line_failure, (int port, char* text, int size), {
    stringToUTF8(Module.machine.failure(port), text, size);
});
EM_JS(void, js_line_name, (int port, char* text, int size), { stringToUTF8(Module.machine.name(port), text, size); });
EM_JS(void, js_line_send, (int port, int byte, int line_end), { Module.machine.send(port, byte, line_end); });
EM_JS(void, js_line_hand_over, (), { Module.machine.handOver(); });
EM_JS(int, js_line_received, (int port), { return Module.machine.received(port); });
EM_JS(void, js_line_taken, (int port), { Module.machine.taken(port); });
EM_JS(void, js_line_signals, (int port, int dtr, int rts), { Module.machine.signals(port, dtr, rts); });
// clang-format on

void open_line(int port)
{
    line_state& l = lines[port];
    const uart_params& p = l.params;
    if (js_line_open(port, p.rate, p.data_bits, p.parity, p.stop_bits) != 0) {
        l.open = true;
        return;
    }
    l.failed = true;
    js_line_failure(port, l.failure, static_cast<int>(sizeof l.failure));
}

void release_line(int port)
{
    line_state& l = lines[port];
    if (!l.open)
        return;
    double character_ms = l.params.rate > 0 ? BITS_PER_CHARACTER * MS_PER_SECOND / l.params.rate : 0;
    js_line_close(port, DRAIN_GRACE_MS + character_ms * LONGEST_LINE);
    l.open = false;
}

}  // namespace

const char* device_of_port(int port)
{
    js_line_name(port, device_names[port], static_cast<int>(sizeof device_names[port]));
    return device_names[port];
}

// The driver sets the line before it opens the port; the settings reach the
// port at the open.
void device_configure(int port, const uart_params& params)
{
    lines[port].params = params;
    lines[port].has_params = true;
}

bool device_thre_on_lsr_read(int)
{
    pacing_note_transmitter(true);
    return true;
}

// The line goes to the port before its record is written: the device's
// answer is what the run waits for.
void device_send(int port, uint8_t byte)
{
    web_note_activity();
    if (lines[port].open)
        js_line_send(port, byte, byte == CR);
    transcript_sent(port, byte);
}

void device_modem_control(int port, bool dtr, bool rts)
{
    line_state& l = lines[port];
    if (!l.open && dtr && l.has_params && !l.failed)
        open_line(port);
    if (!l.open)
        return;
    js_line_signals(port, dtr, rts);
    if (!dtr && !rts)
        release_line(port);
}

// The next delivery offers the byte again.
void device_rbr_read(int) {}

const char* device_failure(int port)
{
    return lines[port].failed ? lines[port].failure : nullptr;
}

void pacing_hand_over_output()
{
    js_line_hand_over();
}

// The pause that the flow awaits ends by itself when a byte arrives.
void pacing_wake_flow() {}

void web_deliver_received()
{
    for (int port = 0; port < MODEL_PORTS; ++port) {
        if (!lines[port].open)
            continue;
        for (int byte = js_line_received(port); byte >= 0; byte = js_line_received(port)) {
            if (!model_receive(port, static_cast<uint8_t>(byte)))
                break;
            transcript_received(port, model_register(port, UART_RX));  // as the UART holds it
            js_line_taken(port);
            pacing_note_arrival_in_flow();
        }
    }
}

void web_release_lines()
{
    for (int port = 0; port < MODEL_PORTS; ++port)
        release_line(port);
}
