// kova_sim's command line: which line to use, how the simulated device behaves,
// and what it records.
#pragma once

#include <string>
#include <vector>

enum line_kind { LINE_NONE, LINE_PTY, LINE_LISTEN, LINE_CONNECT, LINE_DEVICE };

struct serial_frame {
    int data_bits = 7;
    char parity = 'E';  // 'N', 'E' or 'O'
    int stop_bits = 1;
};

struct refusal {
    long line;         // 1 = the first line
    std::string text;  // sent as "@" + text + CR
};

struct sim_options {
    line_kind line = LINE_NONE;
    std::string pty_link;  // optional symlink to the pty's slave
    int port = 0;          // --listen / --connect
    std::string connect_host;
    std::string device_path;
    serial_frame frame;          // --device only
    bool modem_framing = false;  // TCP peer frames modem lines as FF xx

    long baud = 0;       // 0: as fast as possible
    std::string prompt;  // sent with CR as soon as the line is open, before any line comes
    std::string answer = "\x11";
    long delay_ms = 0;
    long dc3_count = 0;
    std::vector<refusal> refusals;
    long silent_at = 0;  // 0: never silent
    long trickle_ms = 0;
    long flood_count = 0;
    long flood_line = 1;
    bool honour_rts = false;
    long hangup_at = 0;  // 0: never

    std::string transcript_path;
    std::string capture_path;
    std::string turnaround_path;
    long exit_after_lines = 0;  // 0: no limit
    double idle_s = 0;          // 0: no idle exit
};

// Fills *o from the arguments; on a bad command line returns false with *error set.
bool parse_options(int argc, char** argv, sim_options* o, std::string* error);

extern const char* const usage_text;
