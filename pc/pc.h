// The machine as the tool sees it: ten services of an IBM PC under MS-DOS,
// plus the handful of C-library calls the application makes.
//
// Every machine supplies these free functions in its own folder, chosen by
// the build: platform/dos runs them on the real PC, platform/model on a
// software model of the PC's serial hardware. app/ and serial/ reach the
// machine only through this header and pc_hardware.h; the machines reach
// the program only through the entry points at the end.
#pragma once

#include <stdint.h>

// A real-mode far address, segment in the high word, offset in the low word.
typedef uint32_t far_address;

// ---- the ten PC operations ----

uint8_t port_in(uint16_t port);                                  // IN
void port_out(uint16_t port, uint8_t value);                     // OUT
far_address get_vector(uint8_t vector);                          // INT 21h AH=35h
void set_vector(uint8_t vector, far_address handler);            // INT 21h AH=25h
void interrupts_off();                                           // CLI
void interrupts_on();                                            // STI
void init_serial_port(uint16_t port_number, uint8_t parameter);  // INT 14h AH=00h
void timed_wait(uint16_t high_word, uint16_t low_word);          // INT 15h AH=86h, CX:DX microseconds
int16_t key_ready();                                             // INT 21h AH=0Bh: non-zero while a key waits
uint8_t read_key();                                              // INT 21h AH=08h: no echo; extended keys give 0 first

// The far address of the machine's interrupt entry, which saves the
// interrupted state and calls rx_interrupt().
far_address interrupt_entry();

// ---- the C-library subset ----

// Formatted console output: %s, %d, %u, %c and %%, with an optional width
// and 0 flag (%06u). Each \n reaches the screen as CR LF (on a host, the
// terminal sees to that), and the text is on the screen before the call
// returns.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Next byte of standard input, or -1 at its end.
int16_t console_getchar();

// True once standard input has ended, so that no key can ever come (a host
// whose input is a file or a pipe). The PC's keyboard never ends.
bool input_ended();

// The download file, read as raw bytes; text-mode rules are the reader's.
typedef int16_t file_id;
file_id file_open_read(const char* name);                         // -1 when it cannot be opened
int16_t file_read(file_id file, uint8_t* buffer, uint16_t size);  // 0 at the end, -1 on an error
void file_close(file_id file);  // for a program that reads many files: DOS has few handles

// Why the last file call failed in the system's words (a host's errno
// text), or null where the system says no more.
const char* file_failure();

// Why the run ends, in the system's words, beside the screen's own text: on
// a host one line on standard error, "q_vanto: " first. The PC's screen
// says all there is: there it is nothing.
void tell_reason(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with the low byte of code as its exit code.
[[noreturn]] void exit_process(int16_t code);

// A console break (Ctrl-C, Ctrl-Break on the PC; SIGINT, SIGTERM, SIGHUP,
// SIGQUIT on a host) runs cleanup before the process ends. No other event
// ends the process behind the program's back: a disk error fails the call.
void on_break(void (*cleanup)());

// Why the line behind an opened port cannot be used (on a host: a device
// that could not be opened or is another program's), or null. The PC's
// ports are always there.
const char* port_unavailable(uint16_t port_number);

// The device behind a port as the operator names it (on a host: the path
// of a serial device), or null where the port is the PC's own.
const char* port_device_name(uint16_t port_number);

inline uint16_t string_length(const char* text)
{
    uint16_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// ---- the entry points that the machines call ----
// C linkage, so that assembly and other languages call them by these names.
extern "C" {

// The program: the machine's start-up code calls it with the command line,
// the program's name first. It ends the process itself.
[[noreturn]] void q_vanto_main(int argc, char** argv);

// The receive interrupt of the open port, defined by the driver.
void rx_interrupt();

// The program's help text, for a machine that shows it as part of its own.
void show_usage();
}
