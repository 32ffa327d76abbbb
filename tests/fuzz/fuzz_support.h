// What the fuzz targets share: a fresh model of the PC on virtual time, the
// download file in memory, and the two readings that the invariants are
// checked against: the lines a download file must put on the line, and the
// answers in a device's bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/script/script_machine.h"

// A broken invariant: the message, then abort() so that libFuzzer keeps the input.
void require(bool holds, const char* invariant);

// The script machine and the application's globals as a new process finds them.
void fresh_machine();

// A path that opens to exactly these bytes (an in-memory file, rewritten for each input).
const char* download_path(const uint8_t* data, size_t size);

// The download file as it must go out: the first line, then every word.
struct download_lines {
    enum verdict { REFUSED, READ, EITHER } first_line;  // EITHER: at the 254-character limit
    std::vector<std::string> lines;                     // empty when REFUSED
};
download_lines lines_of(const std::string& file);

// A word that a run may refuse to send instead: a NUL or a byte of 0x80 and above.
bool holds_unsendable_byte(const std::string& word);

// The device's bytes, as a line of 7 data bits delivers them, split into
// answers: an answer ends at DC1 (accepted,
// not judged), at CR or at 255 characters; DC3 and LF belong to none.
struct device_answer {
    std::string text;
    bool complete = false;  // ended by DC1, CR or 255 characters
    bool refusal = false;   // begins with "@" and was not ended by DC1
    bool too_long = false;  // 255 characters without CR, not a refusal: the run must stop
};
std::vector<device_answer> answers_in(const std::string& device_bytes);

// A refusal on the console shows only printable characters between its brackets.
void require_refusal_shown_printable(const std::string& console);
