// What the tool answers on a machine with a command line of its own (tty,
// Windows) instead of sending a file: --help or -h, --version, and the
// machine's --list. Each only as argument 1 and only when no file has that
// name: argument 1 is the download file's name whenever it can be, as on
// the PC.
#pragma once

constexpr int NOT_ANSWERED = -1;

// What the machine's help says in its own words; the rest is the same on
// every machine.
struct machine_help {
    const char* program;          // as the operator types it: q_vanto.exe
    const char* devices;          // what names a device after the file
    const char* device_example;   // a device as the operator would name one
    const char* default_devices;  // of COM1 and COM2
    const char* manual;           // where the whole story is told
};

// True when argument 1 is word and no file has that name.
bool answers_word(int argc, char** argv, const char* word);

// --help or -h: the tool's help, then what the machine adds; --version:
// "q_vanto" and the version. The exit code, or NOT_ANSWERED.
int answered_help_or_version(int argc, char** argv, const char* version, const machine_help& machine);
