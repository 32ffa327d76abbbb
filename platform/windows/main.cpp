// The tool on Windows: the model of the PC with real COM ports, the console
// as its keyboard and screen.
#include "pc/pc.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "win_machine.h"

int main(int argc, char** argv)
{
    win_keep_console();
    win_watch_break_events();
    model_reset(false);
    transcript_open(argc > 1 ? argv[1] : "", win_device_path);
    q_vanto_main(argc, argv);
}
