/*
 * Parses the command line in two passes. The first pass handles options, counts file names, and
 * exits at once on --help, --version or an unknown option starting with '-'. The second pass
 * checks each file name in order and exits with the worst result. --quiet applies to every file,
 * wherever it stands.
 */
#include "check_main.h"

#include "check_file.h"
#include "pc/pc.h"

namespace {

bool same_text(const char* a, const char* b)
{
    // Exact match: both strings must end at the same place.
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The usage: asked for, exit code 0; after a wrong command line, CHECK_ERRORS.
[[noreturn]] void usage(const char* program, int16_t exit_code)
{
    print(
        "usage: %s [--quiet] FILE...\n"
        "       %s --help | --version\n"
        "Checks download files as the tool would send them.\n"
        "Exit code: 0 clean, 1 warnings only, 2 errors (the tool would stop, or a record is invalid).\n",
        program, program);
    exit_process(exit_code);
}

}  // namespace

void check_main(int argc, char** argv, const char* program)
{
    bool quiet = false;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (same_text(argv[i], "--quiet")) {
            quiet = true;
        } else if (same_text(argv[i], "--help") || same_text(argv[i], "-h")) {
            usage(program, 0);
        } else if (same_text(argv[i], "--version")) {
            print("%s %s\n", program, Q_VANTO_VERSION);
            exit_process(0);
        } else if (argv[i][0] == '-') {
            usage(program, CHECK_ERRORS);
        } else {
            ++files;
        }
    }
    if (files == 0)
        usage(program, CHECK_ERRORS);

    check_result worst = CHECK_CLEAN;
    for (int i = 1; i < argc; ++i) {
        // Every argument starting with '-' was an option accepted by the first pass, since any
        // other would have exited.
        if (argv[i][0] == '-')
            continue;
        check_result result = check_file(argv[i], quiet);
        if (result > worst)
            worst = result;
    }
    // CHECK_CLEAN < CHECK_WARNINGS < CHECK_ERRORS, so the largest value is the worst.
    exit_process(worst);
}
