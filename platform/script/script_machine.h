// The script machine: the model of the PC on virtual time, for tests.
//
// Nothing really waits: a timed wait, a port access (1 us, an ISA cycle) and
// a key test (10 us) move the clock, and whatever is due by then happens:
// scheduled bytes arrive on the line, scheduled keys become ready, bytes the
// tool sent finish on the wire (at the programmed rate, 10 bits each) and
// the device's line handler answers a finished line. Floods, trickles and
// the 5000-tick timeouts are exact and instant.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace script {

// machine_exit throws this, so that a test can run the program in-process.
struct process_exit {
    int16_t code;
};

// A program that waits more than this much virtual time is stuck.
constexpr uint64_t DEADLINE_US = 600ull * 1000 * 1000;

void reset();
uint64_t now();

// Bytes arriving on COM1 (0) or COM2 (1), the first at at_us, the next each
// spacing_us later; with spacing 0, as fast as the UART is read.
void receive(int port, const std::string& bytes, uint64_t at_us, uint64_t spacing_us = 0);

void press_key(uint64_t at_us, uint8_t code);
void set_stdin(const std::string& text);
// Standard input ends once the keys scheduled so far have been taken.
void end_input();

// The device behind the port cannot be used, for this reason.
void make_unavailable(int port, const std::string& reason);

// The device: called when a line's CR has gone out on the wire, with the
// line without its CR and its number (1 = the first line).
using line_handler = std::function<void(const std::string& line, int number)>;
void on_line(int port, line_handler handler);

// The device answers every line with the same bytes, delay_us after its CR.
void answer_every_line(int port, const std::string& answer, uint64_t delay_us);

// THRE shows first on the nth LSR read from now on (0: never).
void thre_on_poll(int port, int32_t n);

const std::string& sent(int port);  // every byte the tool wrote to THR
const std::string& console();
bool break_handler_installed();
void run_break_handler();

// Runs fn; the exit code as the system reports it (0 to 255) when the
// program ends inside it, -1 when fn returns.
template <typename F>
int exit_code_of(F fn)
{
    try {
        fn();
    } catch (const process_exit& exit) {
        return exit.code & 0xFF;
    }
    return -1;
}

// q_vanto_main with these arguments (the program's name comes first);
// returns the exit code as the system reports it (0 to 255).
int run(const std::vector<std::string>& arguments);

}  // namespace script
