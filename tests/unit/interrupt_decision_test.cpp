// The model's interrupt decision, UART and 8259 together, apart from any
// machine: whether a byte that reaches a UART enters the handler, for each
// gate on its way (IER, OUT2, the mask, the interrupt flag, the vector, the
// in-service register, the edge), and when a later change lets a held
// request in.
#include <gtest/gtest.h>

#include "pc/pc.h"
#include "pc/pc_hardware.h"
#include "platform/model/machine.h"
#include "platform/model/pc_model.h"

namespace {

constexpr far_address ENTRY = 0x1234ABCD;
constexpr uint8_t COM1_VECTOR = PIC_VECTOR_BASE + COM1_IRQ;
constexpr uint8_t COM2_VECTOR = PIC_VECTOR_BASE + COM2_IRQ;
constexpr uint8_t MCR_OPEN = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;
constexpr uint8_t BYTE = 'A';
constexpr int STEPS = 5;

int entries;
bool handler_reads_rbr;
bool handler_sends_eoi;

// The ports opened as the driver opens them: vector, IER, MCR, mask.
void arm(uint16_t base, uint8_t vector, uint8_t irq_bit)
{
    model_set_vector(vector, ENTRY);
    model_port_out(static_cast<uint16_t>(base + UART_IER), UART_IER_RDI);
    model_port_out(static_cast<uint16_t>(base + UART_MCR), MCR_OPEN);
    model_port_out(PIC_MASK, static_cast<uint8_t>(model_pic_mask() & ~irq_bit));
}

void byte_on_com1()
{
    model_receive(0, BYTE);
}

void byte_on_com2()
{
    model_receive(1, BYTE);
}

void eoi()
{
    model_port_out(PIC_COMMAND, PIC_EOI);
}

struct step {
    void (*act)();
    int entries;  // handler entries so far, after act
};

struct decision_case {
    const char* what;
    step steps[STEPS];  // up to the first without act
};

const decision_case CASES[] = {
    {"every gate open: the byte enters the handler", {{byte_on_com1, 1}}},
    {"IER without RDI holds it; RDI set with the byte waiting lets it in",
     {{[] { model_port_out(COM1_BASE + UART_IER, 0); }, 0},
      {byte_on_com1, 0},
      {[] { model_port_out(COM1_BASE + UART_IER, UART_IER_RDI); }, 1}}},
    {"OUT2 off holds it until OUT2 goes on",
     {{[] { model_port_out(COM1_BASE + UART_MCR, UART_MCR_DTR | UART_MCR_RTS); }, 0},
      {byte_on_com1, 0},
      {[] { model_port_out(COM1_BASE + UART_MCR, MCR_OPEN); }, 1}}},
    {"a masked IRQ4 keeps its request until the mask opens",
     {{[] { model_port_out(PIC_MASK, POWER_ON_PIC_MASK); }, 0},
      {byte_on_com1, 0},
      {[] { model_port_out(PIC_MASK, static_cast<uint8_t>(POWER_ON_PIC_MASK & ~PIC_IRQ4)); }, 1}}},
    {"the interrupt flag clear holds it until it is set",
     {{[] { model_interrupt_flag(false); }, 0}, {byte_on_com1, 0}, {[] { model_interrupt_flag(true); }, 1}}},
    {"the BIOS's handler on the vector acknowledges it; the driver's runs for the next",
     {{[] { model_set_vector(COM1_VECTOR, BIOS_DEFAULT_HANDLER); }, 0},
      {byte_on_com1, 0},
      {[] {
           model_set_vector(COM1_VECTOR, ENTRY);
           model_port_in(COM1_BASE + UART_RX);
       },
       0},
      {byte_on_com1, 1}}},
    {"in service until the EOI: the next byte waits for it",
     {{[] { handler_sends_eoi = false; }, 0}, {byte_on_com1, 1}, {byte_on_com1, 1}, {eoi, 2}}},
    {"RBR unread keeps the line high: no new edge, no new entry, until it is read",
     {{[] { handler_reads_rbr = false; }, 0},
      {byte_on_com1, 1},
      {[] { model_port_out(COM1_BASE + UART_IER, UART_IER_RDI); }, 1},
      {[] { model_port_in(COM1_BASE + UART_RX); }, 1},
      {byte_on_com1, 2}}},
    {"COM2 enters through its own vector on IRQ3",
     {{[] { arm(COM2_BASE, COM2_VECTOR, PIC_IRQ3); }, 0}, {byte_on_com2, 1}}},
    {"IRQ3 in service holds IRQ4, of lower priority, until the EOI",
     {{[] {
           arm(COM2_BASE, COM2_VECTOR, PIC_IRQ3);
           handler_sends_eoi = false;
       },
       0},
      {byte_on_com2, 1},
      {byte_on_com1, 1},
      {eoi, 2}}},
    {"IRQ4 in service lets IRQ3, of higher priority, in",
     {{[] {
           arm(COM2_BASE, COM2_VECTOR, PIC_IRQ3);
           handler_sends_eoi = false;
       },
       0},
      {byte_on_com1, 1},
      {byte_on_com2, 2}}},
};

}  // namespace

// The driver's handler as the model enters it: it reads the data of both
// ports, as a handler shared by them would, and ends with the EOI.
extern "C" void rx_interrupt()
{
    ++entries;
    if (handler_reads_rbr) {
        model_port_in(COM1_BASE + UART_RX);
        model_port_in(COM2_BASE + UART_RX);
    }
    if (handler_sends_eoi)
        eoi();
}

far_address interrupt_entry()
{
    return ENTRY;
}

// Nothing behind the UARTs: the transmitter is always ready.
void device_configure(int, const uart_params&) {}
bool device_thre_on_lsr_read(int)
{
    return true;
}
void device_send(int, uint8_t) {}
void device_modem_control(int, bool, bool) {}
void device_rbr_read(int) {}
uint64_t machine_now_us()
{
    return 0;
}
void machine_io_cycle() {}

TEST(InterruptDecision, AByteEntersTheHandlerOnlyThroughEveryOpenGate)
{
    for (const decision_case& c : CASES) {
        SCOPED_TRACE(c.what);
        model_reset(false);
        arm(COM1_BASE, COM1_VECTOR, PIC_IRQ4);
        entries = 0;
        handler_reads_rbr = true;
        handler_sends_eoi = true;
        for (int i = 0; i < STEPS && c.steps[i].act != nullptr; ++i) {
            c.steps[i].act();
            EXPECT_EQ(entries, c.steps[i].entries) << "after step " << i + 1;
        }
    }
}
