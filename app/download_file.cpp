/*
 * Turns the raw download file into characters, words and a checked first line. next_byte refills a
 * 128-byte buffer and stops for good at the end, a read error or a Ctrl-Z. text_getc folds CR LF
 * into LF through the one-character pending slot, and given counts line and column. read_word and
 * take_first_line both read through text_getc, so each leaves the stream where the other can go
 * on.
 */
#include "download_file.h"

#include "pc/control_characters.h"

namespace {

// This sits below TEXT_END and every byte value, so pending can tell an empty slot from a
// read-ahead TEXT_END, which text_getc stores when the file ends right behind a CR.
constexpr int16_t TEXT_NONE = -2;

int16_t next_byte(text_stream* stream)
{
    // The end is sticky, so nothing behind a Ctrl-Z or a failed read is ever read.
    if (stream->ended)
        return TEXT_END;
    if (stream->position == stream->length) {
        int16_t n = file_read(stream->file, stream->buffer, sizeof stream->buffer);
        if (n <= 0) {
            stream->ended = true;
            stream->failed = n < 0;
            return TEXT_END;
        }
        stream->length = static_cast<uint16_t>(n);
        stream->position = 0;
    }
    int16_t c = stream->buffer[stream->position++];
    if (c == CTRL_Z) {
        stream->ended = true;
        stream->ctrl_z = true;
        return TEXT_END;
    }
    return c;
}

int16_t given(text_stream* stream, int16_t c)
{
    if (c == LF) {
        ++stream->line;
        stream->column = 0;
    } else if (c != TEXT_END) {
        ++stream->column;
    }
    return c;
}

// The progress total's digit rule, kept as it is: anything up to '9' counts
// from '0', up to 'F' from 'A' - 10, the rest from 'a' - 10. No character is
// refused, so a digit that is not one still gives a value.
int16_t hex_digit(char character)
{
    int16_t c = static_cast<int8_t>(character);
    if (c <= '9')
        return static_cast<int16_t>(c - 48);
    if (c <= 'F')
        return static_cast<int16_t>(c - 55);
    return static_cast<int16_t>(c - 87);
}

}  // namespace

bool is_white_space(int16_t c)
{
    return c == ' ' || c == '\t' || c == LF || c == CR || c == '\v' || c == '\f';
}

bool text_open(text_stream* stream, const char* name)
{
    stream->file = file_open_read(name);
    stream->length = 0;
    stream->position = 0;
    stream->pending = TEXT_NONE;
    stream->ended = false;
    stream->failed = false;
    stream->ctrl_z = false;
    stream->line = 1;
    stream->column = 0;
    stream->word_line = 0;
    stream->word_column = 0;
    return stream->file >= 0;
}

int16_t text_getc(text_stream* stream)
{
    int16_t c = stream->pending;
    if (c != TEXT_NONE)
        stream->pending = TEXT_NONE;
    else
        c = next_byte(stream);
    if (c != CR)
        return given(stream, c);
    // A CR read ahead behind another CR may itself be the one before a LF.
    int16_t after = next_byte(stream);
    if (after == LF)
        return given(stream, LF);
    stream->pending = after;
    return given(stream, CR);
}

word_result read_word(text_stream* stream, char* buffer, uint16_t capacity)
{
    int16_t c = text_getc(stream);
    while (is_white_space(c))
        c = text_getc(stream);
    if (c == TEXT_END)
        return stream->failed ? WORD_READ_ERROR : WORD_END;
    stream->word_line = stream->line;
    stream->word_column = stream->column;
    uint16_t length = 0;
    for (; c != TEXT_END && !is_white_space(c); c = text_getc(stream)) {
        // The check comes before storing, so the buffer keeps at most capacity - 1 characters and
        // its terminator: with capacity 256 a 255-character word is read, and a 256th character
        // gives WORD_TOO_LONG.
        if (length + 1 == capacity)
            return WORD_TOO_LONG;
        if (c == 0)
            return WORD_HOLDS_ZERO;
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = 0;
    if (stream->failed)
        return WORD_READ_ERROR;  // the word may be cut short
    // The white space behind the word is taken now and the next word's first character kept in
    // pending, so the next call starts on it with the lines crossed already counted.
    while (is_white_space(c))
        c = text_getc(stream);
    if (c != TEXT_END) {
        stream->pending = c;
        --stream->column;  // text_getc gives it, and counts it, again
    }
    return WORD_READ;
}

first_line_result take_first_line(text_stream* stream, char* buffer)
{
    uint16_t count = 0;
    bool cr_seen = false;
    first_line_result result;
    for (;;) {
        int16_t c = text_getc(stream);
        // A NUL ends the line as LF does: the line is handed on as a C string.
        if (c == LF || c == 0) {
            // count reaches FIRST_LINE_LIMIT only once 255 characters are stored, so 254
            // characters are read and 255 are too long; the buffer needs FIRST_LINE_LIMIT + 1
            // bytes for the terminator.
            result = count < FIRST_LINE_LIMIT ? FIRST_LINE_READ : FIRST_LINE_TOO_LONG;
            break;
        }
        if (c < 0) {
            result = FIRST_LINE_NO_END;
            break;
        }
        if (c >= 0x80) {
            result = FIRST_LINE_HIGH_BYTE;
            break;
        }
        // text_getc has already turned CR LF into LF, so this CR is a lone one; CRs may stand just
        // before the line end, but any other character behind one ends the read.
        if (c == CR) {
            cr_seen = true;
            continue;
        }
        if (cr_seen) {
            result = FIRST_LINE_CR_INSIDE;
            break;
        }
        if (count == FIRST_LINE_LIMIT) {
            result = FIRST_LINE_TOO_LONG;
            break;
        }
        buffer[count++] = static_cast<char>(c);
    }
    buffer[count] = 0;
    return result;
}

int16_t read_first_line(text_stream* stream, char* buffer)
{
    return take_first_line(stream, buffer) == FIRST_LINE_READ ? 1 : 0;
}

first_line_problem first_line_problem_of(first_line_result result, const text_stream* stream, const char* line)
{
    switch (result) {
    case FIRST_LINE_TOO_LONG: return {"first line over 254 characters", FIRST_LINE_LIMIT};
    case FIRST_LINE_HIGH_BYTE: return {"byte of 0x80 or above in the first line", stream->column};
    // The CRs were not stored, so the first of them stood right behind the stored text: after
    // "abc" it was at column 4.
    case FIRST_LINE_CR_INSIDE: return {"CR inside the first line", string_length(line) + 1u};
    default:
        return {stream->failed   ? "read error in the first line"
                : stream->ctrl_z ? "Ctrl-Z before the first line's end"
                                 : "first line has no line end",
                stream->column + 1};
    }
}

int16_t hex_byte(const char* text)
{
    // For "1F" this gives 1 * 16 + 15 = 31; text needs two characters before its end.
    return static_cast<int16_t>(hex_digit(text[0]) * 16 + hex_digit(text[1]));
}

int16_t uncarried_byte(const char* word, int16_t data_bits)
{
    // A line of 8 data bits carries every byte; on 7 bits, a word whose third byte is 0xE9 gives
    // 2.
    if (data_bits >= 8)
        return -1;
    for (int16_t i = 0; word[i] != 0; ++i)
        if (static_cast<uint8_t>(word[i]) >= 0x80)
            return i;
    return -1;
}
