// Receive state shared by the interrupt handler and com_getc.
#pragma once

#include <stdint.h>

#include "irq_shared.h"

constexpr int16_t RX_RING_SIZE = 1000;
constexpr int16_t RX_HOLD_LEVEL = 900;     // more waiting than this: RTS off
constexpr int16_t RX_RELEASE_LEVEL = 100;  // fewer waiting than this: RTS on again

extern irq_shared<uint8_t> rx_ring[RX_RING_SIZE];
extern irq_shared<int16_t> rx_head;
extern irq_shared<int16_t> rx_tail;
extern irq_shared<int16_t> rx_count;
extern irq_shared<int16_t> rx_overflow;
extern irq_shared<int16_t> rts_held;
extern irq_shared<int16_t> port_open;

// Registers of the open port, recorded by com_open before the port opens.
extern uint16_t rx_data_port;
extern uint16_t rx_modem_control_port;

void rx_reset();
