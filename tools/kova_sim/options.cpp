/*
 * Turns the command line into sim_options. parse_options walks the arguments left to right and
 * hands each value to a small helper that checks its text and writes straight into the options.
 * Helpers only return false, and parse_options turns that into a message naming the option and its
 * value. Checks that combine options run after the loop, so the order of options never matters. A
 * repeated option overwrites the earlier value, except --refuse and --extra, which accumulate, and
 * the line options, which fail.
 */
#include "options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

const char* const usage_text =
    "usage: kova_sim LINE [SCENARIO] [OUTPUT]\n"
    "       kova_sim --help | --version\n"
    "  LINE:     --pty [LINK] | --listen PORT | --connect HOST:PORT | --device PATH [--frame 7E1]\n"
    "            [--line-state]\n"
    "  SCENARIO: --baud N  --prompt TEXT  --answer dc1|text:TEXT  --delay MS  --dc3 N[@L]\n"
    "            --refuse N:TEXT  --extra N:TEXT  --echo  --silent-at N  --trickle MS  --flood N[@L]\n"
    "            --honour-rts  --hangup-at N\n"
    "  OUTPUT:   --transcript FILE  --capture FILE  --turnaround FILE  --lines N  --idle S  --once\n";

namespace {

// Base 10, and the whole string must be a number: "12x" fails at the end check, an out-of-range
// value fails through errno, and "-1" fails when min_value is 0.
bool parse_long(const std::string& text, long min_value, long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min_value)
        return false;
    *out = value;
    return true;
}

bool parse_seconds(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    // The negated comparison also rejects NaN, which fails every comparison.
    if (*end != '\0' || !(value >= 0))
        return false;
    *out = value;
    return true;
}

// "8N1", "7E1", "7O2": data bits 5..8, parity N/E/O, stop bits 1 or 2.
bool parse_frame(const std::string& text, serial_frame* out)
{
    // Parity is case-sensitive, so "7e1" is rejected.
    if (text.size() != 3)
        return false;
    if (text[0] < '5' || text[0] > '8')
        return false;
    if (strchr("NEO", text[1]) == nullptr)
        return false;
    if (text[2] != '1' && text[2] != '2')
        return false;
    out->data_bits = text[0] - '0';
    out->parity = text[1];
    out->stop_bits = text[2] - '0';
    return true;
}

bool parse_host_port(const std::string& text, std::string* host, int* port)
{
    // The last colon splits the text, so a host may hold colons: "::1:5000" gives host "::1" and
    // port 5000. A leading colon means an empty host and fails.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    long value = 0;
    if (!parse_long(text.substr(colon + 1), 1, &value) || value > 65535)
        return false;
    *host = text.substr(0, colon);
    *port = static_cast<int>(value);
    return true;
}

// "N:TEXT" with N >= 1.
bool parse_numbered_text(const std::string& text, line_text* out)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    if (!parse_long(text.substr(0, colon), 1, &out->line))
        return false;
    out->text = text.substr(colon + 1);
    return true;
}

// "N" or "N@L"; without L, line stays as it is.
bool parse_count_at(const std::string& text, long* count, long* line)
{
    size_t at = text.find('@');
    if (!parse_long(text.substr(0, at), 1, count))
        return false;
    return at == std::string::npos || parse_long(text.substr(at + 1), 1, line);
}

// "dc1" becomes the single byte 0x11. "text:OK" becomes "OK" with a CR, and a bare "text:" becomes
// just a CR.
bool parse_answer(const std::string& text, std::string* answer)
{
    if (text == "dc1") {
        *answer = "\x11";
        return true;
    }
    if (text.compare(0, 5, "text:") == 0) {
        *answer = text.substr(5) + "\r";
        return true;
    }
    return false;
}

bool set_line(sim_options* o, line_kind kind, std::string* error)
{
    // A second line option fails even when it repeats the same kind.
    if (o->line != LINE_NONE) {
        *error = "give exactly one of --pty, --listen, --connect, --device";
        return false;
    }
    o->line = kind;
    return true;
}

}  // namespace

bool parse_options(int argc, char** argv, sim_options* o, std::string* error)
{
    // The frame has defaults, so its value cannot show whether --frame was given.
    bool frame_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Every option but the flags below takes one value.
        std::string value;
        auto take_value = [&]() {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return false;
            }
            // The next argument is taken as the value even if it starts with "--".
            value = argv[++i];
            return true;
        };
        auto bad_value = [&]() {
            *error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        };
        long number = 0;

        // Returns at once, so later arguments and the final checks are skipped.
        if (name == "--help" || name == "-h") {
            o->help = true;
            return true;
        } else if (name == "--version") {
            o->version = true;
            return true;
        } else if (name == "--pty") {
            if (!set_line(o, LINE_PTY, error))
                return false;
            // The link is optional. The next argument counts as the link unless it begins with
            // "--", so a word with a single dash is taken as one.
            if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0)
                o->pty_link = argv[++i];
        } else if (name == "--line-state") {
            o->modem_framing = true;
        } else if (name == "--honour-rts") {
            o->honour_rts = true;
        } else if (name == "--echo") {
            o->echo = true;
        } else if (name == "--once") {
            o->once = true;
        } else if (!take_value()) {
            return false;
        } else if (name == "--listen") {
            if (!set_line(o, LINE_LISTEN, error))
                return false;
            // Port 0 passes here, while --connect requires 1 to 65535.
            if (!parse_long(value, 0, &number) || number > 65535)
                return bad_value();
            o->port = static_cast<int>(number);
        } else if (name == "--connect") {
            if (!set_line(o, LINE_CONNECT, error))
                return false;
            if (!parse_host_port(value, &o->connect_host, &o->port))
                return bad_value();
        } else if (name == "--device") {
            if (!set_line(o, LINE_DEVICE, error))
                return false;
            o->device_path = value;
        } else if (name == "--frame") {
            if (!parse_frame(value, &o->frame))
                return bad_value();
            frame_given = true;
        } else if (name == "--baud") {
            if (!parse_long(value, 0, &o->baud))
                return bad_value();
        } else if (name == "--prompt") {
            o->prompt = value;
        } else if (name == "--answer") {
            if (!parse_answer(value, &o->answer))
                return bad_value();
        } else if (name == "--delay") {
            if (!parse_long(value, 0, &o->delay_ms))
                return bad_value();
        } else if (name == "--dc3") {
            if (!parse_count_at(value, &o->dc3_count, &o->dc3_line))
                return bad_value();
        } else if (name == "--refuse" || name == "--extra") {
            line_text t;
            if (!parse_numbered_text(value, &t))
                return bad_value();
            (name == "--refuse" ? o->refusals : o->extras).push_back(t);
        } else if (name == "--silent-at") {
            // The minimum is 1 because 0 is kept to mean never silent.
            if (!parse_long(value, 1, &o->silent_at))
                return bad_value();
        } else if (name == "--trickle") {
            if (!parse_long(value, 0, &o->trickle_ms))
                return bad_value();
        } else if (name == "--flood") {
            if (!parse_count_at(value, &o->flood_count, &o->flood_line))
                return bad_value();
        } else if (name == "--hangup-at") {
            if (!parse_long(value, 1, &o->hangup_at))
                return bad_value();
        } else if (name == "--transcript") {
            o->transcript_path = value;
        } else if (name == "--capture") {
            o->capture_path = value;
        } else if (name == "--turnaround") {
            o->turnaround_path = value;
        } else if (name == "--lines") {
            // The minimum is 1 because 0 is kept to mean no limit.
            if (!parse_long(value, 1, &o->exit_after_lines))
                return bad_value();
        } else if (name == "--idle") {
            if (!parse_seconds(value, &o->idle_s))
                return bad_value();
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    // Reached when only flags such as --echo were given.
    if (o->line == LINE_NONE) {
        *error = "give exactly one of --pty, --listen, --connect, --device";
        return false;
    }
    // Modem-line framing exists only on a TCP line, whichever side opens it.
    if (o->modem_framing && o->line != LINE_LISTEN && o->line != LINE_CONNECT) {
        *error = "--line-state works on TCP lines only";
        return false;
    }
    if (o->once && o->line == LINE_DEVICE) {
        *error = "--once works on a pty or TCP line: a device never says the tool has gone";
        return false;
    }
    if (frame_given && o->line != LINE_DEVICE) {
        *error = "--frame works with --device only";
        return false;
    }
    return true;
}
