// The tool on a host: the model of the PC with real serial devices, the
// terminal as its keyboard and screen.
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "pc/pc.h"
#include "platform/model/device_argument.h"
#include "platform/model/machine.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "platform/net/device_server.h"
#include "tty_machine.h"

namespace {

constexpr int EXIT_FAILURE_CODE = 255;  // as every failure of the tool

// What the host adds to the tool's own help: the switch it keeps quiet
// about, where COM1 and COM2 lead, and the manual.
const char HOST_HELP[] =
    "\t\t/x : XT timing: a count-down loop instead of the BIOS wait\n"
    "\n"
    "Device\t:\ta device after the file is the run's port's: Q_VANTO prog.hex /dev/ttyUSB0\n"
    "Ports\t:\tQ_VANTO_COM1, Q_VANTO_COM2 name the devices of COM1 and COM2\n"
    "\t\t(default /dev/ttyS0, /dev/ttyS1), e.g. Q_VANTO_COM1=/dev/ttyUSB0\n"
    "Record\t:\tQ_VANTO_LOG=FILE appends a transcript of every run to FILE\n"
    "Exit\t:\t0 completed, stopped by a key or declined; 255 any failure\n"
    "List\t:\tq_vanto --list: the serial ports, with what tells them apart\n"
    "Manual\t:\tman q_vanto\n";

constexpr int NOT_ANSWERED = -1;

// Only argument 1, only these exact words, and only when no file has that
// name: argument 1 is the download file's name whenever it can be, as on
// the PC. The exit code, or NOT_ANSWERED.
int answered_by_host(int argc, char** argv)
{
    if (argc < 2 || access(argv[1], F_OK) == 0)
        return NOT_ANSWERED;
    if (strcmp(argv[1], "--version") == 0) {
        printf("q_vanto %s\n", Q_VANTO_VERSION);
        return 0;
    }
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        show_usage();
        fputs(HOST_HELP, stdout);
        return 0;
    }
    // A root other than / reads a recorded copy of /sys and /dev.
    if (strcmp(argv[1], "--list") == 0)
        return tty_list_ports(argc > 2 ? argv[2] : "/");
    return NOT_ANSWERED;
}

// A character device (links followed), a path under /dev/ even when it is
// missing (an adapter unplugged: the run then stops at the open, naming it,
// instead of going to the port's default device), or a device server.
bool names_device(const char* argument)
{
    static const char DEVICES[] = "/dev/";
    struct stat st;
    return strncmp(argument, DEVICES, sizeof DEVICES - 1) == 0 || (stat(argument, &st) == 0 && S_ISCHR(st.st_mode)) ||
           device_server_of(argument) != NOT_A_SERVER;
}

// The transcript's start: this machine, its host, the user and the file.
run_identity who_runs(const char* file)
{
    static utsname system;
    static char host[HOST_NAME_MAX + 1];
    static char file_path[PATH_MAX];
    uname(&system);
    if (gethostname(host, sizeof host) != 0)
        host[0] = 0;
    const passwd* account = getpwuid(geteuid());
    const char* user = account != nullptr ? account->pw_name : getenv("USER");
    return {Q_VANTO_VERSION, system.sysname, host, user != nullptr ? user : "",
            realpath(file, file_path) != nullptr ? file_path : file};
}

}  // namespace

int main(int argc, char** argv)
{
    tty_open_standard_streams();
    int answered = answered_by_host(argc, argv);
    if (answered != NOT_ANSWERED)
        return answered;
    if (!take_device_argument(&argc, argv, names_device))
        return EXIT_FAILURE_CODE;
    tty_keep_terminal();
    tty_watch_break_signals();
    model_reset(false);
    if (!transcript_open(who_runs(argc > 1 ? argv[1] : ""), argc > 1 ? argv[1] : "", device_of_port))
        return EXIT_FAILURE_CODE;
    q_vanto_main(argc, argv);
}
