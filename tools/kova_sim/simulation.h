// The simulated device on an open line: reads the tool's lines at the simulated
// rate, answers them as the scenario says and records what happened.
#pragma once

#include <stdio.h>

#include "line_open.h"
#include "options.h"

struct sim_totals {
    long lines = 0;           // lines received
    long bytes = 0;           // data bytes received
    double first_byte = -1;   // monotonic time of the first byte received; -1: none
    double last_answer = -1;  // monotonic time of the last answer sent; -1: none
};

// Runs until the scenario ends, the peer goes away or stop_fd becomes readable.
// transcript, capture and turnaround may be null. turnaround gets one line
// per line that follows an answer: seconds from the answer's last byte
// handed to the kernel to the next line's first byte read.
sim_totals run_simulation(const sim_options& o, sim_line& line, int stop_fd, FILE* transcript, FILE* capture,
                          FILE* turnaround);
