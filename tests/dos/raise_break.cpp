// RAISEBRK.COM: opens COM1 with the driver, arranges the break cleanup as
// the tool does, and then takes the break path that DOS takes on Ctrl-C
// (INT 23h). The process must end there with the port closed.
#include "pc/pc.h"
#include "pc/pc_hardware.h"
#include "serial/com.h"

[[noreturn]] void q_vanto_main(int, char**)
{
    on_break(com_close);
    com_status status;
    com_open(0, 9600, 1, 1, 7, &status);
    far_address hooked = get_vector(PIC_VECTOR_BASE + COM1_IRQ);
    print("hooked %u:%u\n", unsigned(hooked >> 16), unsigned(hooked & 0xFFFF));
    asm volatile("int $0x23");
    print("the break returned\n");
    exit_process(0);
}
