#include "download_file.h"

#include "pc/control_characters.h"

namespace {

constexpr int16_t TEXT_NONE = -2;
constexpr int16_t CTRL_Z = 0x1A;

int16_t next_byte(text_stream* stream)
{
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
        return TEXT_END;
    }
    return c;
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
        return c;
    // A CR read ahead behind another CR may itself be the one before a LF.
    int16_t after = next_byte(stream);
    if (after == LF)
        return LF;
    stream->pending = after;
    return CR;
}

word_result read_word(text_stream* stream, char* buffer, uint16_t capacity)
{
    int16_t c = text_getc(stream);
    while (is_white_space(c))
        c = text_getc(stream);
    if (c == TEXT_END)
        return stream->failed ? WORD_READ_ERROR : WORD_END;
    uint16_t length = 0;
    for (; c != TEXT_END && !is_white_space(c); c = text_getc(stream)) {
        if (length + 1 == capacity)
            return WORD_TOO_LONG;
        if (c == 0)
            return WORD_HOLDS_ZERO;
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = 0;
    if (stream->failed)
        return WORD_READ_ERROR;  // the word may be cut short
    while (is_white_space(c))
        c = text_getc(stream);
    if (c != TEXT_END)
        stream->pending = c;
    return WORD_READ;
}
