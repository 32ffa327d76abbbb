// The download file, read the same on every machine: a CR LF pair reads as
// one line feed, a lone CR stays a character, and Ctrl-Z ends the file.
// The tool and the file checker share this reader, so the checker judges
// exactly what the tool would send; it also counts lines and columns so
// that the checker can point at a word.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

constexpr int16_t TEXT_END = -1;

struct text_stream {
    file_id file;
    uint8_t buffer[128];
    uint16_t length;
    uint16_t position;
    int16_t pending;  // a character read ahead, or TEXT_NONE
    bool ended;
    bool failed;         // ended by a read error, not by the end of the file
    bool ctrl_z;         // ended by a Ctrl-Z
    uint32_t line;       // of the character text_getc gave last, from 1
    uint32_t column;     // of that character, from 1; 0 right after a line feed
    uint32_t word_line;  // where the last word read_word began
    uint32_t word_column;
};

bool text_open(text_stream* stream, const char* name);

// The next character (0 to 255), or TEXT_END.
int16_t text_getc(text_stream* stream);

// Space, tab, LF, CR, VT or FF: what separates the file's words, and what
// the dialogue skips before an answer.
bool is_white_space(int16_t c);

// One whitespace-separated word and the white space behind it, zero-terminated.
// A zero byte in a word can't be held in its text: WORD_HOLDS_ZERO.
enum word_result { WORD_END, WORD_READ, WORD_TOO_LONG, WORD_HOLDS_ZERO, WORD_READ_ERROR };
word_result read_word(text_stream* stream, char* buffer, uint16_t capacity);

// The first line: the characters before its line feed (or a zero byte), at
// most FIRST_LINE_LIMIT - 1 of them, none of 0x80 or above. The device takes
// a CR as the end of a line, so CRs just before the line end are dropped and
// one anywhere else makes the line unreadable. The buffer holds what was
// stored, zero-terminated, whatever the result.
constexpr uint16_t FIRST_LINE_LIMIT = 255;
enum first_line_result {
    FIRST_LINE_READ,
    FIRST_LINE_NO_END,  // the file ended (or failed, or met a Ctrl-Z) before the line end
    FIRST_LINE_TOO_LONG,
    FIRST_LINE_HIGH_BYTE,
    FIRST_LINE_CR_INSIDE,
};
first_line_result take_first_line(text_stream* stream, char* buffer);

// 1 when take_first_line reads the line, 0 when the line is unreadable.
int16_t read_first_line(text_stream* stream, char* buffer);

// What is wrong with a first line that take_first_line refused, and at
// which column of line 1, from the stream and the line as it left them: the
// words in which the checker and the tool's reason both say it.
struct first_line_problem {
    const char* why;
    uint32_t column;
};
first_line_problem first_line_problem_of(first_line_result result, const text_stream* stream, const char* line);

// The value of two characters taken as a hexadecimal pair, with no check:
// how the tool reads a record's data byte count for its progress total.
int16_t hex_byte(const char* text);

// The position of the first byte of word that a line of data_bits can't
// carry (on a 7-bit line a byte with bit 7 set arrives as another), or -1.
int16_t uncarried_byte(const char* word, int16_t data_bits);
