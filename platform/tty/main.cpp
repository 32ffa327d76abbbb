// The tool on a host: the model of the PC with real serial devices, the
// terminal as its keyboard and screen.
#include "pc/pc.h"
#include "platform/model/pc_model.h"
#include "tty_machine.h"

int main(int argc, char** argv)
{
    tty_keep_terminal();
    tty_watch_break_signals();
    model_reset(false);
    q_vanto_main(argc, argv);
}
