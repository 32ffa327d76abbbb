// The program's entry: command line, download file, switches.
#include "app.h"
#include "pc/pc.h"

const char* file_name;
text_stream download_file;
int16_t ask_settings;
int16_t port_switch;

void show_usage()
{
    print("\n\tQ_VANTO(2.0)\tHelp\t:\n");
    print("\nSyntax\t:\tQ_VANTO  Filename  [/t/1/2]\n");
    print("Switch\t:\t/t : Set Transferparameter\n");
    print("\t\t/1 : Set Port 1\n");
    print("\t\t/2 : Set Port 2\n");
}

// Reads one argument as a run of switches, each a '/' and one character: "/t/2" sets both, while
// "/t2", a trailing "/" or an unknown character gives 1. Switches met before the bad character
// stay set.
int16_t parse_switch(const char* argument)
{
    bool armed = false;
    for (const char* c = argument; *c != 0; ++c) {
        if (*c == '/') {
            armed = true;
            continue;
        }
        if (!armed)
            return 1;
        switch (*c) {
        case '1': port_switch = 0; break;
        case '2': port_switch = 1; break;
        case 't':
        case 'T': ask_settings = 1; break;
        case 'x':
        case 'X': at_timing = 0; break;
        default: return 1;
        }
        armed = false;
    }
    return armed ? 1 : 0;
}

void q_vanto_main(int argc, char** argv)
{
    // Whatever ends the process while the port is open must unhook it first.
    on_break(com_close);

    if (argc < 2) {
        show_usage();
        exit_process(-1);
    }
    file_name = argv[1];
    if (!text_open(&download_file, argv[1])) {
        print("\nQ_vanto ERROR : can't open inputfile\n\n");
        // file_failure may have nothing to add, and then only the screen text is given.
        if (file_failure() != nullptr)
            tell_reason("can't open inputfile %s: %s", argv[1], file_failure());
        show_usage();
        exit_process(-1);
    }
    // The defaults are set before the switches are parsed, so a switch overrides them; a bad
    // argument only warns and the run goes on.
    ask_settings = 0;
    port_switch = 0;
    at_timing = 1;
    print("\x1b[2J");
    for (int i = 2; i < argc; ++i)
        if (parse_switch(argv[i]) != 0)
            print("\nQ_vanto Warning : Parameter [ %s ]\n\n", argv[i]);
    run_transfer(ask_settings);
    exit_process(0);
}
