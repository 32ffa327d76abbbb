// The tool on Windows: the model of the PC with real COM ports, the console
// as its keyboard and screen.
#include <windows.h>

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include "pc/pc.h"
#include "platform/model/device_argument.h"
#include "platform/model/machine.h"
#include "platform/model/pc_model.h"
#include "platform/model/transcript.h"
#include "win_machine.h"

namespace {

constexpr int EXIT_FAILURE_CODE = 255;  // as every failure of the tool

// COMn or \\.\COMn.
bool names_port(const char* argument)
{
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

}  // namespace

int main(int argc, char** argv)
{
    // Only as argument 1, and only when no file has that name: argument 1 is
    // the download file's name whenever it can be.
    if (argc == 2 && strcmp(argv[1], "--list") == 0 && GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES)
        return win_list_ports();
    if (!take_device_argument(&argc, argv, names_port))
        return EXIT_FAILURE_CODE;
    win_keep_console();
    win_watch_break_events();
    model_reset(false);
    if (!transcript_open(argc > 1 ? argv[1] : "", device_of_port))
        return EXIT_FAILURE_CODE;
    q_vanto_main(argc, argv);
}
