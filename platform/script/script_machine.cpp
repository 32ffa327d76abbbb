#include "script_machine.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "pc/control_characters.h"
#include "pc/pc.h"
#include "platform/model/machine.h"

namespace script {
namespace {

constexpr uint32_t IO_CYCLE_US = 1;
constexpr uint32_t KEY_TEST_US = 10;

struct timed_byte {
    uint64_t at_us;
    uint8_t byte;
};

// The wire of one port and the device at its far end.
struct wire_state {
    std::deque<timed_byte> incoming;  // in order of arrival
    std::deque<timed_byte> outgoing;  // on the wire, until at_us
    bool pumping = false;
    uint64_t wire_free_at_us = 0;
    uint64_t char_time_us = 1042;  // 10 bits at 9600 baud
    int32_t thre_poll = -1;        // THRE on this LSR read; -1: follow the wire
    std::string partial_line;      // the text line arriving, until its CR
    int lines_received = 0;        // text lines the device has had
    line_handler device;
    std::string sent;
    std::string failure;  // why the port cannot be used, if it cannot
};

uint64_t clock_us;
wire_state wires[MODEL_PORTS];
std::deque<timed_byte> keys;
bool input_ends;
std::string stdin_text;
size_t stdin_position;
std::string console_text;
void (*break_cleanup)();
bool advancing;

// Offers the due bytes to the UART. The handler that a byte brings reads
// RBR, which calls here again: the outer loop delivers the next one.
void pump(int port)
{
    wire_state& wire = wires[port];
    if (wire.pumping)
        return;
    wire.pumping = true;
    while (!wire.incoming.empty() && wire.incoming.front().at_us <= clock_us &&
           model_receive(port, wire.incoming.front().byte))
        wire.incoming.pop_front();
    wire.pumping = false;
}

void finish_sent_bytes(int port)
{
    wire_state& wire = wires[port];
    while (!wire.outgoing.empty() && wire.outgoing.front().at_us <= clock_us) {
        uint8_t byte = wire.outgoing.front().byte;
        wire.outgoing.pop_front();
        if (byte != CR) {
            wire.partial_line += static_cast<char>(byte);
            continue;
        }
        std::string finished;
        finished.swap(wire.partial_line);
        ++wire.lines_received;
        if (wire.device)
            wire.device(finished, wire.lines_received);
    }
}

void advance(uint64_t us)
{
    clock_us += us;
    if (clock_us > DEADLINE_US)
        throw std::runtime_error("script machine: the program waited past the deadline");
    if (advancing)
        return;  // already delivering, further up the stack
    advancing = true;
    for (int port = 0; port < MODEL_PORTS; ++port) {
        finish_sent_bytes(port);
        pump(port);
    }
    advancing = false;
}

}  // namespace

void reset()
{
    clock_us = 0;
    for (wire_state& wire : wires)
        wire = wire_state{};
    keys.clear();
    input_ends = false;
    stdin_text.clear();
    stdin_position = 0;
    console_text.clear();
    break_cleanup = nullptr;
    advancing = false;
    model_reset(true);
}

uint64_t now()
{
    return clock_us;
}

// Keeps a schedule in time order; what is due at the same time keeps the
// order in which it was scheduled.
void schedule(std::deque<timed_byte>& events, uint64_t at_us, uint8_t byte)
{
    auto later = std::upper_bound(events.begin(), events.end(), at_us,
                                  [](uint64_t at, const timed_byte& event) { return at < event.at_us; });
    events.insert(later, {at_us, byte});
}

void receive(int port, const std::string& bytes, uint64_t at_us, uint64_t spacing_us)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        schedule(wires[port].incoming, at_us + i * spacing_us, static_cast<uint8_t>(bytes[i]));
}

void press_key(uint64_t at_us, uint8_t code)
{
    schedule(keys, at_us, code);
}

void set_stdin(const std::string& text)
{
    stdin_text = text;
    stdin_position = 0;
}

void end_input()
{
    input_ends = true;
}

void make_unavailable(int port, const std::string& reason)
{
    wires[port].failure = reason;
}

void on_line(int port, line_handler handler)
{
    wires[port].device = std::move(handler);
}

void answer_every_line(int port, const std::string& answer, uint64_t delay_us)
{
    on_line(port, [port, answer, delay_us](const std::string&, int) { receive(port, answer, now() + delay_us); });
}

void thre_on_poll(int port, int32_t n)
{
    wires[port].thre_poll = n;
}

const std::string& sent(int port)
{
    return wires[port].sent;
}

const std::string& console()
{
    return console_text;
}

bool break_handler_installed()
{
    return break_cleanup != nullptr;
}

void run_break_handler()
{
    break_cleanup();
}

int run(const std::vector<std::string>& arguments)
{
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        storage.emplace_back(argument.begin(), argument.end());
        storage.back().push_back(0);
    }
    for (std::vector<char>& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return exit_code_of([&] { q_vanto_main(static_cast<int>(arguments.size()), argv.data()); });
}

}  // namespace script

using script::wires;

void device_configure(int port, const uart_params& params)
{
    if (params.rate > 0)
        wires[port].char_time_us = 10u * 1000000u / static_cast<uint32_t>(params.rate);
}

bool device_thre_on_lsr_read(int port)
{
    script::wire_state& wire = wires[port];
    if (wire.thre_poll >= 0) {
        if (wire.thre_poll == 0 || --wire.thre_poll > 0)
            return false;
        wire.thre_poll = -1;
        return true;
    }
    // The holding register is empty when at most the shift register is busy.
    return wire.wire_free_at_us <= script::clock_us + wire.char_time_us;
}

void device_send(int port, uint8_t byte)
{
    script::wire_state& wire = wires[port];
    uint64_t start = std::max(wire.wire_free_at_us, script::clock_us);
    wire.wire_free_at_us = start + wire.char_time_us;
    wire.outgoing.push_back({wire.wire_free_at_us, byte});
    wire.sent += static_cast<char>(byte);
}

void device_modem_control(int, bool, bool) {}

void device_rbr_read(int port)
{
    script::pump(port);
}

const char* device_failure(int port)
{
    return wires[port].failure.empty() ? nullptr : wires[port].failure.c_str();
}

const char* device_of_port(int)
{
    return nullptr;  // the line is the machine's own
}

uint64_t machine_now_us()
{
    return script::clock_us;
}

void machine_sleep(uint32_t microseconds)
{
    script::advance(microseconds);
}

void machine_io_cycle()
{
    script::advance(script::IO_CYCLE_US);
}

int16_t machine_key_ready()
{
    script::advance(script::KEY_TEST_US);
    return !script::keys.empty() && script::keys.front().at_us <= script::clock_us ? 1 : 0;
}

uint8_t machine_read_key()
{
    if (script::keys.empty())
        throw std::runtime_error("script machine: the program waits for a key that never comes");
    if (script::keys.front().at_us > script::clock_us)
        script::advance(script::keys.front().at_us - script::clock_us);
    uint8_t code = script::keys.front().byte;
    script::keys.pop_front();
    return code;
}

int16_t machine_getchar()
{
    if (script::stdin_position == script::stdin_text.size())
        return -1;
    return static_cast<uint8_t>(script::stdin_text[script::stdin_position++]);
}

bool machine_input_ended()
{
    return script::input_ends && script::keys.empty();
}

// The keys are the script's, never a file's.
bool machine_file_is_keyboard(int)
{
    return false;
}

void machine_write_console(const char* text, size_t length)
{
    script::console_text.append(text, length);
}

void machine_exit(int16_t code)
{
    throw script::process_exit{code};
}

void machine_on_break(void (*cleanup)())
{
    script::break_cleanup = cleanup;
}
