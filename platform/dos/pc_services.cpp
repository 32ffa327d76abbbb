// The ten PC operations, the interrupt entry and the console break, each
// one instruction or one BIOS/DOS call. gcc -m16 keeps DS = ES = SS = our
// segment, so a call that changes DS or ES puts it back before returning.
#include "pc/pc.h"

extern "C" void rx_interrupt_entry();
extern "C" void break_entry();
extern "C" void critical_error_entry();

namespace {

constexpr uint8_t BREAK_VECTOR = 0x23;           // DOS calls it on Ctrl-C / Ctrl-Break
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;  // and this one on a disk error

// Services in AH (the vector or argument goes in AL).
constexpr uint16_t DOS_SET_VECTOR = 0x2500;    // INT 21h
constexpr uint16_t DOS_GET_VECTOR = 0x3500;    // INT 21h
constexpr uint16_t DOS_KEY_READY = 0x0B00;     // INT 21h
constexpr uint16_t DOS_READ_KEY = 0x0800;      // INT 21h, no echo
constexpr uint16_t BIOS_SERIAL_INIT = 0x0000;  // INT 14h
constexpr uint16_t BIOS_WAIT = 0x8600;         // INT 15h, CX:DX microseconds

// A break ends the run unfinished: a failure, as far as the caller can tell.
constexpr int16_t BREAK_EXIT_CODE = -1;

void (*break_cleanup)();

uint16_t code_segment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

far_address far_address_of(void (*code)())
{
    return uint32_t(code_segment()) << 16 | uint16_t(uintptr_t(code));
}

// DOS's own handler would offer Abort on a disk error, which ends the
// process with the receive interrupt still hooked: ours fails the call, so
// that the program stops its own way, with the port closed.
void fail_disk_errors()
{
    set_vector(CRITICAL_ERROR_VECTOR, far_address_of(critical_error_entry));
}

}  // namespace

uint8_t port_in(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void port_out(uint16_t port, uint8_t value)
{
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void interrupts_off()
{
    asm volatile("cli" : : : "memory");
}

void interrupts_on()
{
    asm volatile("sti" : : : "memory");
}

far_address get_vector(uint8_t vector)
{
    uint16_t segment;
    uint16_t offset;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %0\n\t"
        "popw %%es"
        : "=r"(segment), "=b"(offset)
        : "a"(uint16_t(DOS_GET_VECTOR | vector))
        : "cc");
    return uint32_t(segment) << 16 | offset;
}

void set_vector(uint8_t vector, far_address handler)
{
    asm volatile(
        "pushw %%ds\n\t"
        "movw %%cx, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        :
        : "a"(uint16_t(DOS_SET_VECTOR | vector)), "c"(uint16_t(handler >> 16)), "d"(uint16_t(handler))
        : "cc", "memory");
}

void init_serial_port(uint16_t port_number, uint8_t parameter)
{
    uint16_t ax = BIOS_SERIAL_INIT | parameter;  // the status comes back in AX
    asm volatile("int $0x14" : "+a"(ax) : "d"(port_number) : "cc", "memory");
}

void timed_wait(uint16_t high_word, uint16_t low_word)
{
    uint16_t ax = BIOS_WAIT;  // some BIOSes return a status in AX
    asm volatile("int $0x15" : "+a"(ax) : "c"(high_word), "d"(low_word) : "cc", "memory");
}

int16_t key_ready()
{
    uint16_t ax = DOS_KEY_READY;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return uint8_t(ax);
}

uint8_t read_key()
{
    uint16_t ax = DOS_READ_KEY;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return uint8_t(ax);
}

far_address interrupt_entry()
{
    return far_address_of(rx_interrupt_entry);
}

void on_break(void (*cleanup)())
{
    break_cleanup = cleanup;
    set_vector(BREAK_VECTOR, far_address_of(break_entry));
    // The break's promise covers disk errors too: nothing ends the process
    // behind the program's back.
    fail_disk_errors();
}

const char* file_failure()
{
    return nullptr;
}

void tell_reason(const char*, ...) {}

const char* port_device_name(uint16_t)
{
    return nullptr;
}

const char* port_unavailable(uint16_t)
{
    return nullptr;
}

// Entered from break_entry. DOS puts its own break vector back when the
// process ends, so only the cleanup is left to do.
extern "C" [[noreturn]] void run_break_cleanup()
{
    if (break_cleanup != nullptr)
        break_cleanup();
    exit_process(BREAK_EXIT_CODE);
}
