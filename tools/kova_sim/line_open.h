// Opening the line to the tool: a pseudo-terminal, TCP (either side) or a real serial device.
#pragma once

#include <string>

#include "options.h"

struct sim_line {
    int fd = -1;              // non-blocking; the device reads and writes here
    int slave_fd = -1;        // pty: our own slave fd, so the tool may open and close freely
    std::string link;         // pty: symlink to remove at exit
    std::string link_target;  // the slave it points to
    bool is_tcp = false;
    bool is_device = false;
};

// pty: closes kova_sim's own slave fd, so that the line hangs up (and the
// simulation ends) once the tool closes its side.
void release_own_slave(sim_line* line);

enum open_result { OPEN_OK, OPEN_STOPPED, OPEN_FAILED };

// Opens the line that o names. Waiting (accept, connect retries) ends early
// with OPEN_STOPPED when stop_fd becomes readable.
open_result open_line(const sim_options& o, int stop_fd, sim_line* line, std::string* error);

void close_line(sim_line* line);
