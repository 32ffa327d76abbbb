// Reception: the interrupt handler fills a 1000-character ring and holds the
// sender back with RTS above 900 waiting; com_getc empties it and lets the
// sender go on again below 100. The handler runs with interrupts disabled;
// the main flow takes no lock and relies on single writers per index and an
// indivisible decrement of rx_count.
#include "rx_ring.h"
#include "com.h"
#include "pc/pc.h"
#include "pc/pc_hardware.h"

irq_shared<uint8_t> rx_ring[RX_RING_SIZE];
irq_shared<int16_t> rx_head;
irq_shared<int16_t> rx_tail;
irq_shared<int16_t> rx_count;
irq_shared<int16_t> rx_overflow;
irq_shared<int16_t> rts_held;
irq_shared<int16_t> port_open;
uint16_t rx_data_port;
uint16_t rx_modem_control_port;

namespace {

constexpr uint8_t MCR_HOLD = UART_MCR_DTR | UART_MCR_OUT2;
constexpr uint8_t MCR_GO = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;

int16_t next_slot(int16_t slot)
{
    return slot + 1 == RX_RING_SIZE ? 0 : static_cast<int16_t>(slot + 1);
}

}  // namespace

void rx_interrupt()
{
    if (port_open.load() == 1) {
        int16_t head = rx_head.load();
        rx_ring[head].store(port_in(rx_data_port));
        rx_head.store(next_slot(head));
        // Indivisible steps, so that a model of the PC that runs this on
        // another thread keeps the count as exact as the real PC does.
        rx_count.increment();
        // Full: the byte has replaced the oldest one at the head while the
        // tail stays there, so the newest byte is the next one read.
        if (rx_count.load() > RX_RING_SIZE) {
            rx_count.decrement();
            rx_overflow.store(1);
        }
        if (rx_count.load() > RX_HOLD_LEVEL) {
            port_out(rx_modem_control_port, MCR_HOLD);
            rts_held.store(1);
        }
    }
    port_out(PIC_COMMAND, PIC_EOI);
}

void rx_reset()
{
    rts_held.store(0);
    rx_head.store(0);
    rx_tail.store(0);
    rx_count.store(0);
    rx_overflow.store(0);
}

void com_getc(uint8_t* out, com_status* status)
{
    if (port_open.load() == 0) {
        *status = COM_NOT_OPEN;
        return;
    }
    if (rx_count.load() == 0) {
        *status = COM_NO_DATA;
        return;
    }
    *status = rx_overflow.load() == 1 ? COM_OVERFLOW : COM_OK;
    int16_t tail = rx_tail.load();
    *out = rx_ring[tail].load();
    rx_tail.store(next_slot(tail));
    rx_count.decrement();
    if (rts_held.load() != 0 && rx_count.load() < RX_RELEASE_LEVEL) {
        port_out(rx_modem_control_port, MCR_GO);
        rts_held.store(0);
    }
}
