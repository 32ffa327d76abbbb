// The run's transcript (transcript.h).
//
// A line sent is the bytes written to THR up to its CR; an answer is the
// bytes received up to DC1 or CR. Text is written as the screen shows the
// device's text (pc/shown_text.h). The result is told by the exit: a
// failure's outcome and message are what the console showed after the last
// line sent (answers may still come while it is printed); exit code 0 is a
// decline when the port was never set up, a key stop when a key test found
// a key that nobody took, and otherwise the end of the file.
#include "transcript.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <string>

#include "host_library.h"
#include "machine.h"
#include "pc/control_characters.h"
#include "pc/shown_text.h"
#include "sha256.h"

namespace {

constexpr size_t CONSOLE_KEPT = 2048;  // a stop message is far shorter
constexpr const char* CLEAR_SCREEN = "\x1b[2J";
constexpr double MICROSECONDS_PER_SECOND = 1e6;
constexpr size_t FIRST_LINE_KEPT = 256;  // the tool reads no more of it
constexpr size_t READ_CHUNK = 4096;
// The progress field: six digits after its label, or after the six
// backspaces that step back over it.
constexpr size_t FIELD_DIGITS = 6;
const char* const FIELD_STARTS[] = {"Transfer\t:\t ", "\b\b\b\b\b\b"};
// The stops the result names by what the console shows.
const char KEY_PROMPT[] = "Press any KEY";
const char REFUSAL_START[] = "KOVA error =>\t[ ";
const char REFUSAL_END[] = " ]";
const struct {
    const char* shown;
    const char* outcome;
} STOPS[] = {{"Check your System : 8", "timeout"}, {"Buffer overflow   : 7", "overflow"}};

// The main flow and a reader thread both report: one record at a time.
std::mutex writing;
FILE* log_file;
const char* log_path;
bool failed;
bool ended;
const char* (*device_name)(int port);
uint64_t start_us;
bool port_set;
bool key_waiting;
std::string sending;
std::string answer;
std::string console;
long lines_sent;
long answers;
std::string progress;

void escape_into(std::string& out, uint8_t byte)
{
    char shown[SHOWN_BYTE_LENGTH];
    out.append(shown, show_byte(byte, shown));
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        escape_into(out, static_cast<uint8_t>(c));
    return out;
}

// The message as read on the screen: a backspace takes back the character
// before it, other controls and runs of blanks are one blank.
std::string screen_text(const std::string& text)
{
    std::string out;
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte == '\b') {
            if (!out.empty())
                out.pop_back();
        } else if (byte <= 0x20 || byte == 0x7F) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            escape_into(out, byte);
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void write_record(const std::string& record)
{
    if (log_file == nullptr || failed)
        return;
    if (fputs(record.c_str(), log_file) < 0 || fflush(log_file) != 0) {
        failed = true;
        fprintf(stderr, "q_vanto: transcript %s: %s\n", log_path, strerror(errno));
    }
}

// One record: the time since the start, its kind, its fields.
void timed_record(const char* kind, const std::string& fields)
{
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%.3f", static_cast<double>(machine_now_us() - start_us) / MICROSECONDS_PER_SECOND);
    write_record(stamp + std::string("\t") + kind + fields + "\n");
}

std::string field(const char* name, const std::string& value)
{
    return std::string("\t") + name + " " + value;
}

// A field the system may not know: left out then.
std::string known_field(const char* name, const std::string& value)
{
    return value.empty() ? "" : field(name, value);
}

void flush_answer()
{
    if (answer.empty())
        return;
    timed_record("answer", field("text", answer));
    answer.clear();
    ++answers;
}

// A line sent, at its CR: an empty line is a line too. Bytes without a CR
// are recorded at the end.
void record_line(const char* what)
{
    timed_record(what, field("line", sending));
    sending.clear();
    console.clear();
    ++lines_sent;
}

// The last figure the progress field showed, if any.
void note_progress()
{
    for (const char* start : FIELD_STARTS) {
        size_t at = console.rfind(start);
        if (at == std::string::npos)
            continue;
        std::string digits = console.substr(at + strlen(start), FIELD_DIGITS);
        if (digits.size() == FIELD_DIGITS && digits.find_first_not_of("0123456789") == std::string::npos)
            progress = digits;
    }
}

// The stop's own message: the console's first paragraph since the last line
// sent, without the key prompt (a help text that follows a message is a
// paragraph of its own).
std::string stop_message()
{
    std::string message;
    size_t from = 0;
    while (from < console.size()) {
        size_t end = console.find('\n', from);
        std::string line = screen_text(console.substr(from, end == std::string::npos ? end : end - from));
        from = end == std::string::npos ? console.size() : end + 1;
        if (line.empty() && !message.empty())
            break;
        if (line.empty() || line == KEY_PROMPT)
            continue;
        message += (message.empty() ? "" : " ") + line;
    }
    return message;
}

// How a failure ended, from what the console showed: the outcome's own
// fields, then the stop's message as read on the screen.
std::string failure_fields()
{
    std::string fields;
    size_t refusal = console.find(REFUSAL_START);
    if (refusal != std::string::npos) {
        size_t from = refusal + strlen(REFUSAL_START);
        size_t to = console.find(REFUSAL_END, from);
        fields = field("outcome", "refused") + field("text", console.substr(from, to - from));
    } else {
        const char* outcome = "stopped";
        for (const auto& stop : STOPS)
            if (console.find(stop.shown) != std::string::npos)
                outcome = stop.outcome;
        fields = field("outcome", outcome);
    }
    return fields + field("message", stop_message());
}

void end_with(const std::string& outcome_fields, const std::string& exit_status)
{
    if (log_file == nullptr || ended)
        return;
    ended = true;
    flush_answer();
    if (!sending.empty())
        record_line("sent-without-CR");
    char duration[32];
    snprintf(duration, sizeof duration, "%.3f",
             static_cast<double>(machine_now_us() - start_us) / MICROSECONDS_PER_SECOND);
    timed_record("result", outcome_fields + field("sent", std::to_string(lines_sent)) +
                               field("answered", std::to_string(answers)) + known_field("progress", progress) +
                               field("duration", duration) + known_field("exit", exit_status));
    fclose(log_file);
    log_file = nullptr;
    if (failed)
        fprintf(stderr, "q_vanto: transcript %s is incomplete\n", log_path);
}

// The file's size and SHA-256, and its first line, read as the tool will.
std::string file_fields(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return "";
    sha256 hash;
    uint64_t size = 0;
    std::string first_line;
    bool line_ended = false;
    uint8_t chunk[READ_CHUNK];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        hash.feed(chunk, got);
        size += got;
        for (size_t i = 0; i < got && !line_ended; ++i) {
            line_ended = chunk[i] == LF;
            if (!line_ended && first_line.size() < FIRST_LINE_KEPT)
                first_line += static_cast<char>(chunk[i]);
        }
    }
    bool read_whole = ferror(f) == 0;
    fclose(f);
    if (!read_whole)
        return "";
    while (!first_line.empty() && first_line.back() == CR)
        first_line.pop_back();
    return field("size", std::to_string(size)) + field("sha256", hash.hex_digest()) +
           field("first-line", escaped(first_line));
}

void shown(const char* text, size_t length)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    console.append(text, length);
    note_progress();
    size_t clear = console.rfind(CLEAR_SCREEN);
    if (clear != std::string::npos)
        console.erase(0, clear + strlen(CLEAR_SCREEN));
    if (console.size() > CONSOLE_KEPT)
        console.erase(0, console.size() - CONSOLE_KEPT);
}

void exiting(int16_t code)
{
    std::lock_guard<std::mutex> hold(writing);
    std::string status = std::to_string(code & 0xFF);
    if ((code & 0xFF) != 0)
        end_with(failure_fields(), status);
    else if (!port_set)
        end_with(field("outcome", "declined"), status);
    else
        end_with(field("outcome", key_waiting ? "key-stop" : "completed"), status);
}

const library_listener LISTENER = {shown, transcript_key_taken, exiting};

}  // namespace

bool transcript_open(const run_identity& who, const char* download_file, const char* (*device_of)(int port))
{
    const char* path = getenv("Q_VANTO_LOG");
    if (path == nullptr || *path == 0)
        return true;
    std::lock_guard<std::mutex> hold(writing);
    log_path = path;
    device_name = device_of;
    start_us = machine_now_us();
    log_file = fopen(path, "a");
    if (log_file == nullptr) {
        fprintf(stderr, "q_vanto: transcript %s: %s\n", path, strerror(errno));
        return false;
    }
    char when[64];
    time_t now = time(nullptr);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", localtime(&now));
    timed_record("start", field("time", when) + field("tool", std::string("q_vanto ") + who.tool_version) +
                              field("machine", escaped(who.machine)) + known_field("host", escaped(who.host)) +
                              known_field("user", escaped(who.user)) + field("file", escaped(who.file_path)) +
                              file_fields(download_file));
    listen_to_library(&LISTENER);
    return !failed;
}

void transcript_port_set(int port, const uart_params& params)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    port_set = true;
    char settings[64];
    snprintf(settings, sizeof settings, "%ld %d%c%d", static_cast<long>(params.rate), params.data_bits, params.parity,
             params.stop_bits);
    timed_record("port", field("port", "COM" + std::to_string(port + 1)) + field("device", escaped(device_name(port))) +
                             field("settings", settings));
}

void transcript_sent(int, uint8_t byte)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    flush_answer();
    if (byte == CR) {
        record_line("sent");
        return;
    }
    escape_into(sending, byte);
}

void transcript_received(int, uint8_t byte)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    escape_into(answer, byte);
    if (byte == DC1 || byte == CR)
        flush_answer();
}

void transcript_key_test(bool waiting)
{
    std::lock_guard<std::mutex> hold(writing);
    key_waiting = key_waiting || waiting;
}

void transcript_key_taken()
{
    std::lock_guard<std::mutex> hold(writing);
    key_waiting = false;
}

void transcript_break()
{
    std::lock_guard<std::mutex> hold(writing);
    end_with(field("outcome", "break"), "");  // the machine ends the process as a break does there
}
