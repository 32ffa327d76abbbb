// The tool on Windows: the model of the PC with real COM ports, the console
// as its keyboard and screen.
#include <windows.h>

#include <lmcons.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "pc/pc.h"
#include "platform/model/device_argument.h"
#include "platform/model/help_and_version.h"
#include "platform/model/machine.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "platform/net/device_server.h"
#include "win_machine.h"

namespace {

constexpr int EXIT_FAILURE_CODE = 255;  // as every failure of the tool

// COMn or \\.\COMn, or a device server.
bool names_port(const char* argument)
{
    if (device_server_of(argument) != NOT_A_SERVER)
        return true;
    static const char DEVICE_NAMESPACE[] = "\\\\.\\";
    static const char COM[] = "COM";
    if (strncmp(argument, DEVICE_NAMESPACE, sizeof DEVICE_NAMESPACE - 1) == 0)
        argument += sizeof DEVICE_NAMESPACE - 1;
    if (strncasecmp(argument, COM, sizeof COM - 1) != 0 || argument[sizeof COM - 1] == 0)
        return false;
    for (const char* c = argument + sizeof COM - 1; *c != 0; ++c)
        if (!isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

// The transcript's start: this machine, its host, the user and the file.
run_identity who_runs(const char* file)
{
    static char host[MAX_COMPUTERNAME_LENGTH + 1];
    static char user[UNLEN + 1];
    static char file_path[MAX_PATH];
    DWORD host_size = sizeof host;
    DWORD user_size = sizeof user;
    if (!GetComputerNameA(host, &host_size))
        host[0] = 0;
    if (!GetUserNameA(user, &user_size))
        user[0] = 0;
    return {Q_VANTO_VERSION, "Windows", host, user,
            _fullpath(file_path, file, sizeof file_path) != nullptr ? file_path : file};
}

const machine_help WINDOWS_HELP = {"q_vanto.exe", "COMn or \\\\.\\COMn", "COM7", "COM1, COM2", "README.txt"};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && answers_word(argc, argv, "--list"))
        return win_list_ports();
    win_keep_console();  // before anything is printed
    int answered = answered_help_or_version(argc, argv, Q_VANTO_VERSION, WINDOWS_HELP);
    if (answered != NOT_ANSWERED)
        return answered;
    if (!take_device_argument(&argc, argv, names_port))
        return EXIT_FAILURE_CODE;
    win_watch_break_events();
    model_reset(false);
    if (!transcript_open(who_runs(argc > 1 ? argv[1] : ""), argc > 1 ? argv[1] : "", device_of_port))
        return EXIT_FAILURE_CODE;
    q_vanto_main(argc, argv);
}
