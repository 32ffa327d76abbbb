// The run's transcript (transcript.h).
//
// A line sent is the bytes written to THR up to its CR; an answer is the
// bytes received up to DC1 or CR. Text is written as the screen shows the
// device's text: bytes outside 0x20..0x7E as \xHH. The end is told by the
// exit: a failure's message is what the console showed after the last line
// sent (the reader's answers may still come while it is printed); exit code 0 is a decline when the port was never
// set up, a key stop when a key test found a key that nobody took, and otherwise the end of the file.
#include "transcript.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <string>

#include "machine.h"
#include "pc/control_characters.h"

namespace {

constexpr size_t CONSOLE_KEPT = 2048;  // a stop message is far shorter
constexpr const char* CLEAR_SCREEN = "\x1b[2J";
constexpr double MICROSECONDS_PER_SECOND = 1e6;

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

void escape_into(std::string& out, uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    if (byte >= 0x20 && byte <= 0x7E) {
        out += static_cast<char>(byte);
    } else {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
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

void timed_record(const char* what, const std::string& text)
{
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%.3f ", static_cast<double>(machine_now_us() - start_us) / MICROSECONDS_PER_SECOND);
    write_record(stamp + std::string(what) + (text.empty() ? "" : " ") + text + "\n");
}

void flush_answer()
{
    if (answer.empty())
        return;
    timed_record("answer", answer);
    answer.clear();
}

void flush_sending(const char* what)
{
    if (sending.empty())
        return;
    timed_record(what, sending);
    sending.clear();
    console.clear();
}

void end_with(const std::string& how)
{
    if (log_file == nullptr || ended)
        return;
    ended = true;
    flush_answer();
    flush_sending("sent-without-CR");
    timed_record("end", how);
    fclose(log_file);
    log_file = nullptr;
}

}  // namespace

void transcript_open(const char* download_file, const char* (*device_of)(int port))
{
    const char* path = getenv("Q_VANTO_LOG");
    if (path == nullptr || *path == 0)
        return;
    std::lock_guard<std::mutex> hold(writing);
    log_path = path;
    device_name = device_of;
    start_us = machine_now_us();
    log_file = fopen(path, "a");
    if (log_file == nullptr) {
        fprintf(stderr, "q_vanto: transcript %s: %s\n", path, strerror(errno));
        return;
    }
    char when[64];
    time_t now = time(nullptr);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", localtime(&now));
    write_record(std::string("start ") + when + " file " + download_file + "\n");
}

void transcript_port_set(int port, const uart_params& params)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    port_set = true;
    char settings[128];
    snprintf(settings, sizeof settings, "COM%d device %s settings %ld baud %d%c%d", port + 1, device_name(port),
             static_cast<long>(params.rate), params.data_bits, params.parity, params.stop_bits);
    timed_record("port", settings);
}

void transcript_sent(int, uint8_t byte)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    flush_answer();
    if (byte == CR) {
        flush_sending("sent");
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

void transcript_console(const char* text, size_t length)
{
    std::lock_guard<std::mutex> hold(writing);
    if (log_file == nullptr)
        return;
    console.append(text, length);
    size_t clear = console.rfind(CLEAR_SCREEN);
    if (clear != std::string::npos)
        console.erase(0, clear + strlen(CLEAR_SCREEN));
    if (console.size() > CONSOLE_KEPT)
        console.erase(0, console.size() - CONSOLE_KEPT);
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

void transcript_exit(int16_t code)
{
    std::lock_guard<std::mutex> hold(writing);
    if ((code & 0xFF) != 0)
        end_with("stopped: " + screen_text(console));
    else if (!port_set)
        end_with("declined");
    else
        end_with(key_waiting ? "key stop" : "completed");
}

void transcript_break()
{
    std::lock_guard<std::mutex> hold(writing);
    end_with("break");
}
