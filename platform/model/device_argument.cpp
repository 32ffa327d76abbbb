/*
 * Scans argv from index 2, moving each argument names_device rejects down over the ones it took
 * and keeping the one it accepts in named, which named_device then returns.
 */
#include "device_argument.h"

#include <stdio.h>

namespace {

const char* named;

}  // namespace

bool take_device_argument(int* argc, char** argv, bool (*names_device)(const char* argument))
{
    int kept = 2;
    for (int i = 2; i < *argc; ++i) {
        if (!names_device(argv[i])) {
            argv[kept++] = argv[i];
            continue;
        }
        if (named != nullptr) {
            fprintf(stderr, "q_vanto: two devices named: %s and %s\n", named, argv[i]);
            return false;
        }
        named = argv[i];
    }
    if (kept < *argc) {
        *argc = kept;
        argv[kept] = nullptr;
    }
    return true;
}

const char* named_device()
{
    return named;
}
