// CHECKVEC.COM: prints the COM1 and COM2 interrupt vectors and the 8259
// mask, so that a test can compare them before and after Q_VANTO.COM.
#include "pc/pc.h"
#include "pc/pc_hardware.h"

// The platform's interrupt entry calls it; this program hooks nothing.
void rx_interrupt() {}

namespace {

void print_vector(uint8_t irq)
{
    far_address handler = get_vector(uint8_t(PIC_VECTOR_BASE + irq));
    print("vector %u = %u:%u\n", unsigned(PIC_VECTOR_BASE + irq), unsigned(handler >> 16), unsigned(handler & 0xFFFF));
}

}  // namespace

[[noreturn]] void q_vanto_main(int, char**)
{
    print_vector(COM1_IRQ);
    print_vector(COM2_IRQ);
    print("mask %u\n", unsigned(port_in(PIC_MASK)));
    exit_process(0);
}
