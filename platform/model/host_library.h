// The C-library subset of pc.h on a host machine (host_library.cpp): the
// console, the download file and the exit, over machine.h. It reaches no
// model, so a program that only prints and reads files (the file checker)
// links none.
//
// A run log may listen to it: the tool's transcript hears the text shown,
// the keys taken from standard input and the exit code.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct library_listener {
    void (*shown)(const char* text, size_t length);
    void (*key_taken)();
    void (*exiting)(int16_t code);
};

void listen_to_library(const library_listener* listener);
