// The ten PC operations, the interrupt entry and the console break, each
// one instruction or one BIOS/DOS call. gcc -m16 keeps DS = ES = SS = our
// segment, so a call that changes DS or ES puts it back before returning.
#include "platform/platform.h"

extern "C" void rx_interrupt_entry();
extern "C" void break_entry();
extern "C" void critical_error_entry();

namespace {

constexpr uint8_t BREAK_VECTOR = 0x23;           // DOS calls it on Ctrl-C / Ctrl-Break
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;  // and this one on a disk error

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
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(uint16_t(0x3500 | vector))
                 : "cc");
    return uint32_t(segment) << 16 | offset;
}

void set_vector(uint8_t vector, far_address handler)
{
    asm volatile("pushw %%ds\n\t"
                 "movw %%cx, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(uint16_t(0x2500 | vector)), "c"(uint16_t(handler >> 16)),
                   "d"(uint16_t(handler))
                 : "cc", "memory");
}

void init_serial_port(uint16_t port_number, uint8_t parameter)
{
    uint16_t ax = parameter;  // AH = 00h; the status comes back in AX
    asm volatile("int $0x14" : "+a"(ax) : "d"(port_number) : "cc", "memory");
}

void timed_wait(uint16_t high_word, uint16_t low_word)
{
    uint16_t ax = 0x8600;  // some BIOSes return a status in AX
    asm volatile("int $0x15" : "+a"(ax) : "c"(high_word), "d"(low_word) : "cc", "memory");
}

int16_t key_ready()
{
    uint16_t ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return uint8_t(ax);
}

uint8_t read_key()
{
    uint16_t ax = 0x0800;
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
    set_vector(CRITICAL_ERROR_VECTOR, far_address_of(critical_error_entry));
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
