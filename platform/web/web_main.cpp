// The tool in a browser: the model of the PC on a Web Serial port, the
// page's terminal as its keyboard and screen. The page starts it once per
// run, with the download file and the switches as its command line.
#include "pc/pc.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "web_machine.h"

int main(int argc, char** argv)
{
    model_reset(false);
    // A page knows no host or user; the file is the one chosen, in memory.
    const char* file = argc > 1 ? argv[1] : "";
    if (!transcript_open({Q_VANTO_VERSION, "Web", "", "", file}, file, device_of_port))
        exit_process(-1);
    q_vanto_main(argc, argv);
}
