// Every register and bit of the PC's serial hardware that the tool or the
// host model touches, named once: the 8250 UART, the 8259 interrupt
// controller, and the BIOS serial parameter byte.
#pragma once

#include <stdint.h>

// ---- 8250 UART: register offsets from the port base ----
constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint16_t COM2_BASE = 0x2F8;
constexpr uint16_t UART_REGISTER_COUNT = 8;

constexpr uint16_t UART_RX = 0;   // In:  receive buffer (DLAB 0)
constexpr uint16_t UART_TX = 0;   // Out: transmit holding (DLAB 0)
constexpr uint16_t UART_DLL = 0;  // Out: divisor latch low (DLAB 1)
constexpr uint16_t UART_DLM = 1;  // Out: divisor latch high (DLAB 1)

constexpr uint16_t UART_IER = 1;         // Out: interrupt enable (DLAB 0)
constexpr uint8_t UART_IER_RDI = 0x01;   // received data available
constexpr uint8_t UART_IER_THRI = 0x02;  // transmit holding register empty
constexpr uint8_t UART_IER_RLSI = 0x04;  // receiver line status
constexpr uint8_t UART_IER_MSI = 0x08;   // modem status

constexpr uint16_t UART_IIR = 2;  // In:  interrupt identification
constexpr uint8_t UART_IIR_NO_INT = 0x01;
constexpr uint8_t UART_IIR_RDI = 0x04;

constexpr uint16_t UART_LCR = 3;  // I/O: line control
constexpr uint8_t UART_LCR_WLEN7 = 0x02;
constexpr uint8_t UART_LCR_WLEN8 = 0x03;
constexpr uint8_t UART_LCR_WLEN_MASK = 0x03;
constexpr uint8_t UART_LCR_STOP = 0x04;    // 2 stop bits
constexpr uint8_t UART_LCR_PARITY = 0x08;  // parity enable
constexpr uint8_t UART_LCR_EPAR = 0x10;    // even parity
constexpr uint8_t UART_LCR_DLAB = 0x80;    // divisor latch access

constexpr uint16_t UART_MCR = 4;  // I/O: modem control
constexpr uint8_t UART_MCR_DTR = 0x01;
constexpr uint8_t UART_MCR_RTS = 0x02;
constexpr uint8_t UART_MCR_OUT1 = 0x04;
constexpr uint8_t UART_MCR_OUT2 = 0x08;  // gates the UART's interrupt line to the 8259 on PC adapters
constexpr uint8_t UART_MCR_LOOP = 0x10;

constexpr uint16_t UART_LSR = 5;         // In:  line status
constexpr uint8_t UART_LSR_DR = 0x01;    // receiver data ready
constexpr uint8_t UART_LSR_OE = 0x02;    // overrun error
constexpr uint8_t UART_LSR_THRE = 0x20;  // transmit holding register empty
constexpr uint8_t UART_LSR_TEMT = 0x40;  // transmitter empty

constexpr uint16_t UART_MSR = 6;  // In:  modem status
constexpr uint8_t UART_MSR_CTS = 0x10;
constexpr uint8_t UART_MSR_DSR = 0x20;

constexpr uint16_t UART_SCR = 7;  // I/O: scratch

// The rate at divisor 1: the UART's 1.8432 MHz clock over 16. A rate's
// divisor is this over the rate.
constexpr uint32_t UART_BAUD_BASE = 115200;

// ---- 8259 interrupt controller (master) ----
constexpr uint16_t PIC_COMMAND = 0x20;  // Out: OCW2
constexpr uint8_t PIC_EOI = 0x20;       // non-specific end of interrupt
constexpr uint16_t PIC_MASK = 0x21;     // I/O: interrupt mask (a set bit disables the line)
constexpr uint8_t COM1_IRQ = 4;
constexpr uint8_t COM2_IRQ = 3;
constexpr uint8_t PIC_IRQ3 = 1 << COM2_IRQ;  // mask bit of COM2
constexpr uint8_t PIC_IRQ4 = 1 << COM1_IRQ;  // mask bit of COM1
constexpr uint8_t PIC_VECTOR_BASE = 0x08;    // IRQ n enters vector 8 + n

// ---- BIOS INT 14h AH=00h parameter byte ----
constexpr uint8_t BIOS_RATE_SHIFT = 5;    // bits 7-5: rate code
constexpr uint8_t BIOS_PARITY_SHIFT = 3;  // bits 4-3: parity code
constexpr uint8_t BIOS_PARITY_NONE = 0;
constexpr uint8_t BIOS_PARITY_ODD = 1;
constexpr uint8_t BIOS_PARITY_EVEN = 3;
constexpr uint8_t BIOS_STOP_SHIFT = 2;           // bit 2: 0 = 1 stop bit, 1 = 2
constexpr uint8_t BIOS_WORD_LENGTH_MASK = 0x03;  // bits 1-0: data bits - 5

// Rates of the parameter byte, indexed by rate code.
constexpr int16_t BIOS_RATES[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
