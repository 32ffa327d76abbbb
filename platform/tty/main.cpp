// The tool on a host: the model of the PC with real serial devices, the
// terminal as its keyboard and screen.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "pc/pc.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "tty_machine.h"

namespace {

// What the host adds to the tool's own help: the switch it keeps quiet
// about, where COM1 and COM2 lead, and the manual.
const char HOST_HELP[] =
    "\t\t/x : XT timing: a count-down loop instead of the BIOS wait\n"
    "\n"
    "Ports\t:\tQ_VANTO_COM1, Q_VANTO_COM2 name the devices of COM1 and COM2\n"
    "\t\t(default /dev/ttyS0, /dev/ttyS1), e.g. Q_VANTO_COM1=/dev/ttyUSB0\n"
    "Record\t:\tQ_VANTO_LOG=FILE appends a transcript of every run to FILE\n"
    "Exit\t:\t0 completed, stopped by a key or declined; 255 any failure\n"
    "Manual\t:\tman q_vanto\n";

// Only argument 1, only these exact words, and only when no file has that
// name: argument 1 is the download file's name whenever it can be, as on
// the PC.
bool answered_by_host(int argc, char** argv)
{
    if (argc < 2 || access(argv[1], F_OK) == 0)
        return false;
    if (strcmp(argv[1], "--version") == 0) {
        printf("q_vanto %s\n", Q_VANTO_VERSION);
        return true;
    }
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        show_usage();
        fputs(HOST_HELP, stdout);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    tty_open_standard_streams();
    if (answered_by_host(argc, argv))
        return 0;
    tty_keep_terminal();
    tty_watch_break_signals();
    model_reset(false);
    transcript_open(argc > 1 ? argv[1] : "", tty_device_path);
    q_vanto_main(argc, argv);
}
