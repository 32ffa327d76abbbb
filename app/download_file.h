// The download file, read the same on every machine: a CR LF pair reads as
// one line feed, a lone CR stays a character, and Ctrl-Z ends the file.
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
    bool failed;  // ended by a read error, not by the end of the file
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
