#include "help_and_version.h"

#include <string.h>
#include <sys/stat.h>

#include "pc/pc.h"

namespace {

// The machine's additions to the help, after the tool's own lines: the
// switch the tool keeps quiet about, the device argument, where COM1 and
// COM2 lead, and what else the machine answers.
void show_machine_help(const machine_help& machine)
{
    print(
        "\t\t/x : XT timing: a count-down loop instead of the BIOS wait\n"
        "\n"
        "Device\t:\ta device after the file is the run's port's: Q_VANTO prog.hex %s\n"
        "\t\t(%s,\n"
        "\t\tor a device server: tcp://HOST:PORT or rfc2217://HOST:PORT)\n"
        "Ports\t:\tQ_VANTO_COM1, Q_VANTO_COM2 name the devices of COM1 and COM2\n"
        "\t\t(default %s), e.g. Q_VANTO_COM1=%s\n"
        "Record\t:\tQ_VANTO_LOG=FILE appends a transcript of every run to FILE\n"
        "Exit\t:\t0 completed, stopped by a key or declined; 255 any failure\n"
        "List\t:\t%s --list: the serial ports, with what tells them apart\n"
        "Version\t:\t%s --version\n"
        "Manual\t:\t%s\n",
        machine.device_example, machine.devices, machine.default_devices, machine.device_example, machine.program,
        machine.program, machine.manual);
}

}  // namespace

bool answers_word(int argc, char** argv, const char* word)
{
    struct stat file;
    return argc >= 2 && strcmp(argv[1], word) == 0 && stat(argv[1], &file) != 0;
}

int answered_help_or_version(int argc, char** argv, const char* version, const machine_help& machine)
{
    if (answers_word(argc, argv, "--version")) {
        print("q_vanto %s\n", version);
        return 0;
    }
    if (answers_word(argc, argv, "--help") || answers_word(argc, argv, "-h")) {
        show_usage();
        show_machine_help(machine);
        return 0;
    }
    return NOT_ANSWERED;
}
