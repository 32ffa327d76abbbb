// QVCHECK.COM: the start-up code hands the command line to the program's
// entry, here the checker's.
#include "check_main.h"
#include "pc/pc.h"

// The platform's interrupt entry calls it; the checker hooks nothing.
void rx_interrupt() {}

[[noreturn]] void q_vanto_main(int argc, char** argv)
{
    check_main(argc, argv, "QVCHECK");
}
