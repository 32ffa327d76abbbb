// Opening and closing the port, polled transmission and the wait tick.
#include "com.h"
#include "pc/control_characters.h"
#include "pc/pc.h"
#include "pc/pc_hardware.h"
#include "rx_ring.h"

int16_t at_timing = 1;

namespace {

constexpr int16_t TRANSMIT_POLLS = 5000;
constexpr int16_t TICK_MICROSECONDS = 500;

uint16_t port_base;
uint8_t hooked_vector;
far_address saved_vector;

// The count-down loop of the XT timing; volatile so every decrement is made.
volatile int16_t tick_countdown;

// The BIOS parameter byte for valid settings, or -1.
int16_t bios_parameter(int16_t port_index, int16_t rate, int16_t parity, int16_t stop_bits, int16_t data_bits)
{
    int16_t parity_code = parity == 0   ? BIOS_PARITY_NONE
                          : parity == 1 ? BIOS_PARITY_EVEN
                          : parity == 2 ? BIOS_PARITY_ODD
                                        : parity;  // unmapped: 3 is the BIOS's own even code and passes
    int16_t rate_code = -1;
    for (int16_t code = 0; code < 8; ++code)
        if (BIOS_RATES[code] == rate)
            rate_code = code;
    bool valid =
        (data_bits == 7 || data_bits == 8) && (stop_bits == 1 || stop_bits == 2) &&
        (parity_code == BIOS_PARITY_NONE || parity_code == BIOS_PARITY_ODD || parity_code == BIOS_PARITY_EVEN) &&
        rate_code >= 0 && (port_index == 0 || port_index == 1);
    if (!valid)
        return -1;
    return static_cast<int16_t>((rate_code << BIOS_RATE_SHIFT) | (parity_code << BIOS_PARITY_SHIFT) |
                                ((stop_bits - 1) << BIOS_STOP_SHIFT) | (data_bits - 5));
}

// A register of the open port.
uint16_t uart(uint16_t offset)
{
    return static_cast<uint16_t>(port_base + offset);
}

}  // namespace

void wait_ticks(int16_t n)
{
    if (at_timing != 0) {
        timed_wait(0, static_cast<uint16_t>(n * TICK_MICROSECONDS));
        return;
    }
    for (tick_countdown = n; tick_countdown > 0; tick_countdown = static_cast<int16_t>(tick_countdown - 1)) {
    }
}

void com_open(int16_t port_index, int16_t rate, int16_t parity, int16_t stop_bits, int16_t data_bits,
              com_status* status)
{
    int16_t parameter = bios_parameter(port_index, rate, parity, stop_bits, data_bits);
    if (parameter >= 0)
        init_serial_port(static_cast<uint16_t>(port_index), static_cast<uint8_t>(parameter));

    port_base = port_index == 0 ? COM1_BASE : COM2_BASE;
    rx_data_port = uart(UART_RX);
    rx_modem_control_port = uart(UART_MCR);

    hooked_vector = static_cast<uint8_t>(PIC_VECTOR_BASE + (port_index == 0 ? COM1_IRQ : COM2_IRQ));
    // A second open must not keep our own handler as the one to put back.
    far_address previous = get_vector(hooked_vector);
    if (previous != interrupt_entry())
        saved_vector = previous;
    set_vector(hooked_vector, interrupt_entry());

    interrupts_off();
    port_out(uart(UART_LCR), static_cast<uint8_t>(port_in(uart(UART_LCR)) & ~UART_LCR_DLAB));
    port_in(uart(UART_LSR));
    port_in(uart(UART_RX));
    uint8_t irq_bit = port_index == 0 ? PIC_IRQ4 : PIC_IRQ3;
    port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) & ~irq_bit));
    port_out(uart(UART_IER), UART_IER_RDI);
    port_out(uart(UART_MCR),
             static_cast<uint8_t>(port_in(uart(UART_MCR)) | UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2));
    // Open and empty before the first interrupt can be taken: an interrupt
    // that found the port closed would leave its byte in RBR, and the
    // edge-triggered 8259 would never see another.
    port_open.store(1);
    rx_reset();
    interrupts_on();
    *status = COM_OK;
}

void com_close()
{
    if (port_open.load() != 1)
        return;
    interrupts_off();
    port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) | PIC_IRQ3 | PIC_IRQ4));
    port_out(uart(UART_IER), 0);
    port_out(uart(UART_MCR), 0);
    set_vector(hooked_vector, saved_vector);
    interrupts_on();
    port_open.store(0);
}

void com_putc(uint8_t c, com_status* status)
{
    if (port_open.load() == 0) {
        *status = COM_NOT_OPEN;
        return;
    }
    int16_t polls = 0;
    do {
        ++polls;
        wait_ticks(1);
        if ((port_in(uart(UART_LSR)) & UART_LSR_THRE) != 0)
            break;
    } while (polls < TRANSMIT_POLLS);
    if (polls == TRANSMIT_POLLS) {
        *status = COM_TIMEOUT;
        return;
    }
    interrupts_off();
    port_out(uart(UART_TX), c);
    interrupts_on();
    *status = COM_OK;
}

// Every character is tried and the line always ends with its CR, but the
// status is the first failure of the line: a character lost to a timeout
// must not pass for a line sent whole because its CR went out.
void com_puts(const char* s, com_status* status)
{
    com_status first_failure = COM_OK;
    uint16_t length = string_length(s);
    for (uint16_t i = 0; i < length; ++i) {
        com_putc(static_cast<uint8_t>(s[i]), status);
        if (first_failure == COM_OK)
            first_failure = *status;
    }
    com_putc(CR, status);
    if (first_failure != COM_OK)
        *status = first_failure;
}
