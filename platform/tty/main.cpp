// The tool on a host: the model of the PC with real serial devices, the
// terminal as its keyboard and screen.
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "pc/pc.h"
#include "platform/model/device_argument.h"
#include "platform/model/help_and_version.h"
#include "platform/model/machine.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "platform/net/device_server.h"
#include "tty_machine.h"

namespace {

constexpr int EXIT_FAILURE_CODE = 255;  // as every failure of the tool

const machine_help HOST_HELP = {"q_vanto", "a serial device, or any path under /dev/", "/dev/ttyUSB0",
                                "/dev/ttyS0, /dev/ttyS1", "man q_vanto"};

// What the host answers in place of a download: the exit code, or
// NOT_ANSWERED.
int answered_by_host(int argc, char** argv)
{
    // A root other than / reads a recorded copy of /sys and /dev.
    if (answers_word(argc, argv, "--list"))
        return tty_list_ports(argc > 2 ? argv[2] : "/");
    return answered_help_or_version(argc, argv, Q_VANTO_VERSION, HOST_HELP);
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
