// A software model of the PC's serial hardware: two 8250 UARTs (COM1 at
// 3F8h, COM2 at 2F8h), the master 8259, the interrupt vector table and the
// CPU's interrupt flag. The platform operations of a host build run on it.
//
// Registers mirror the hardware, with the read side effects that matter
// (reading RBR clears DR). One function, update_interrupts(), decides the
// UART interrupt lines, latches their rising edges into the 8259's request
// register (the PC's inputs are edge-triggered) and runs the vector's
// handler when the interrupt flag, the mask and the in-service state allow.
//
// Everything is guarded by one recursive lock, the model's CPU: the main
// flow holds it between interrupts_off and interrupts_on, a reader thread
// holds it while it delivers a byte and runs the handler. Which threads
// there are, the other locks and their order: machine.h.
//
// The device behind each UART is a machine's business (machine.h).
#pragma once

#include <stdint.h>

#include <mutex>
#include <vector>

#include "pc/pc.h"
#include "pc/pc_hardware.h"

constexpr int MODEL_PORTS = 2;  // COM1, COM2

struct uart_params {
    int32_t rate;       // baud, from the divisor
    int16_t data_bits;  // 5 to 8
    char parity;        // 'N', 'E' or 'O'
    int16_t stop_bits;  // 1 or 2
};

struct io_record {
    uint64_t time_us;
    bool write;
    uint16_t port;
    uint8_t value;
};

// The 8259's mask after POST: both serial ports' inputs masked, as are IRQ5 and
// IRQ7 (0xA0), which nothing uses.
constexpr uint8_t POWER_ON_PIC_MASK = PIC_IRQ3 | PIC_IRQ4 | 0xA0;

// The vector values a freshly booted PC holds for IRQ3 and IRQ4.
constexpr far_address BIOS_DEFAULT_HANDLER = 0xF000FF53;

std::recursive_mutex& cpu_lock();

// Power-on state; with log_io every port access is recorded.
void model_reset(bool log_io);

// The device delivers a received byte; false while RBR still holds an unread
// one (the device side then keeps the byte and offers it again after the read).
bool model_receive(int port, uint8_t byte);

// BIOS INT 14h AH=00h on the model: divisor, LCR, IER cleared.
void model_bios_init(int port, uint8_t parameter);

uint8_t model_port_in(uint16_t io_address);
void model_port_out(uint16_t io_address, uint8_t value);
far_address model_get_vector(uint8_t vector);
void model_set_vector(uint8_t vector, far_address handler);
void model_interrupt_flag(bool enabled);

struct bios_init_call {
    uint16_t port_number;
    uint8_t parameter;
};

// Every port access and BIOS serial set-up since model_reset(true), in order.
const std::vector<io_record>& model_io_log();
const std::vector<bios_init_call>& model_bios_calls();
uint8_t model_register(int port, uint16_t offset);  // as stored, no side effects
uart_params model_uart_params(int port);            // the rate and frame the divisor and LCR give
uint8_t model_pic_mask();
