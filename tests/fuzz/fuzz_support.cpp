/*
 * Gives the fuzz targets the expected readings that their invariants are checked against.
 * fresh_machine must run before each input, since the script machine, the port and the download
 * file outlive one input. download_path writes the input into one in-memory file that lines_of
 * then reads in text mode, as the program's reader should. answers_in splits device bytes into the
 * answers that await_reply should see, and require aborts so that libFuzzer keeps the failing
 * input.
 */
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "app/app.h"
#include "pc/control_characters.h"

namespace {

constexpr char CTRL_Z = 0x1A;
constexpr size_t FIRST_LINE_MOST = 254;
constexpr size_t ANSWER_LIMIT = 255;
constexpr uint8_t SEVEN_BITS = 0x7F;

// Text mode: a CR directly followed by LF reads as that LF; Ctrl-Z ends the file.
std::string text_mode(const std::string& file)
{
    std::string text;
    // For example, "A\r\r\nB\x1AC" reads as "A\r\nB": only the CR next to the LF drops, and
    // nothing after Ctrl-Z counts.
    for (size_t i = 0; i < file.size() && file[i] != CTRL_Z; ++i)
        if (!(file[i] == CR && i + 1 < file.size() && file[i + 1] == LF))
            text += file[i];
    return text;
}

}  // namespace

void require(bool holds, const char* invariant)
{
    if (holds)
        return;
    fprintf(stderr, "\nbroken invariant: %s\n", invariant);
    abort();
}

void fresh_machine()
{
    if (download_file.file > 0)
        close(download_file.file);  // the program leaves it to the process end
    download_file.file = -1;
    script::reset();
    // com_close sits between two resets, so it closes the port on a fresh machine, and the second
    // reset clears whatever the close left there.
    com_close();  // a run that stopped with the port open leaves it so
    script::reset();
    at_timing = 1;
}

const char* download_path(const uint8_t* data, size_t size)
{
    // The file is created once per process and is truncated and rewritten for each input, so the
    // returned path always names this input's bytes.
    static int fd = memfd_create("download", MFD_CLOEXEC);
    static char path[32];
    require(fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
            "the download file can be written");
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

download_lines lines_of(const std::string& file)
{
    std::string text = text_mode(file);
    // Either an LF or a NUL ends the first line; a file with neither is refused.
    size_t end = text.find_first_of(std::string("\n\0", 2));
    if (end == std::string::npos)
        return {download_lines::REFUSED, {}};
    std::string read = text.substr(0, end);
    std::string first = read.substr(0, read.find_last_not_of(CR) + 1);  // CRs before the line end drop
    for (char c : read)
        if (static_cast<uint8_t>(c) >= 0x80)
            return {download_lines::REFUSED, {}};
    if (first.find(CR) != std::string::npos || first.size() > FIRST_LINE_MOST)
        return {download_lines::REFUSED, {}};

    // Trailing CRs still count toward the buffer limit: 250 characters and 6 CRs make 256 read but
    // only 250 kept, so either outcome is allowed.
    download_lines result{read.size() > FIRST_LINE_MOST ? download_lines::EITHER : download_lines::READ, {first}};
    static const std::string space(" \t\n\r\v\f");
    for (size_t at = text.find_first_not_of(space, end + 1); at != std::string::npos;) {
        size_t after = text.find_first_of(space, at);
        result.lines.push_back(text.substr(at, after - at));
        at = after == std::string::npos ? after : text.find_first_not_of(space, after);
    }
    return result;
}

bool holds_unsendable_byte(const std::string& word)
{
    for (char c : word)
        if (c == 0 || static_cast<uint8_t>(c) >= 0x80)
            return true;
    return false;
}

std::vector<device_answer> answers_in(const std::string& device_bytes)
{
    std::vector<device_answer> answers;
    device_answer answer;
    for (char c : device_bytes) {
        // A DC1 ends an answer as accepted, even an empty one, and never as a refusal.
        c = static_cast<char>(c & SEVEN_BITS);  // what the UART of a 7-bit line delivers
        if (c == DC3 || c == LF)
            continue;
        if (c == DC1) {
            answer.complete = true;
            answer.refusal = false;
            answers.push_back(answer);
            answer = {};
            continue;
        }
        answer.text += c;
        answer.refusal = answer.text[0] == '@';
        // A refusal cut at 255 characters is not counted as too long.
        if (c == CR || answer.text.size() == ANSWER_LIMIT) {
            answer.complete = true;
            answer.too_long = c != CR && !answer.refusal;
            answers.push_back(answer);
            answer = {};
        }
    }
    // An unfinished tail is kept with complete false, so a wait that accepts it breaks the
    // invariant.
    if (!answer.text.empty())
        answers.push_back(answer);
    return answers;
}

void require_refusal_shown_printable(const std::string& console)
{
    // Begins with line ends, so the first line of a file, shown in the summary, never matches.
    static const std::string start = "\n\nQ_VANTO :\tKOVA error =>\t[ ";
    for (size_t at = console.find(start); at != std::string::npos; at = console.find(start, at + 1)) {
        size_t from = at + start.size();
        // Without a later newline, find gives npos and substr takes the rest of the console.
        std::string shown = console.substr(from, console.find('\n', from) - from);
        require(shown.size() >= 2 && shown.compare(shown.size() - 2, 2, " ]") == 0,
                "the device's text ends its line on the console");
        for (char c : shown)
            require(c >= 0x20 && c <= 0x7E, "the console never gets a raw byte of the device's text");
    }
}
