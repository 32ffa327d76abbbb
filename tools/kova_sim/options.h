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

// Text the device sends in answer to one line.
struct line_text {
    long line;  // 1 = the first line
    std::string text;
};

struct sim_options {
    bool help = false;     // --help or -h: the usage, nothing run
    bool version = false;  // --version: the version, nothing run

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
    long dc3_line = 0;                // 0: before every answer
    std::vector<line_text> refusals;  // sent as "@" + text + CR instead of the answer
    std::vector<line_text> extras;    // sent as text + CR behind the answer
    bool echo = false;                // every line comes back before its answer
    bool once = false;                // end when the tool lets go of the line after a transfer
    long silent_at = 0;               // 0: never silent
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
// --help, -h and --version end the parsing: nothing else is needed then.
bool parse_options(int argc, char** argv, sim_options* o, std::string* error);

extern const char* const usage_text;
