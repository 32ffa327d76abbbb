// print: a small formatter for %s %d %u %c %% with width and 0 flag. The
// text goes to standard output in chunks through DOS, so that redirection
// works, and is all written before print returns.
#include <stdarg.h>

#include "pc/pc.h"
#include "platform/dos/dos_calls.h"

namespace {

constexpr uint16_t CHUNK_SIZE = 128;
constexpr uint16_t MAX_DIGITS = 10;  // 4294967295

struct output {
    char text[CHUNK_SIZE];
    uint16_t length;
};

// Called when the chunk is full and once at the end of print, so DOS sees writes of at most 128
// bytes.
void flush(output& out)
{
    dos_write(STANDARD_OUTPUT, out.text, out.length);
    out.length = 0;
}

void put_raw(output& out, char c)
{
    // Flushing before the store leaves the last, partly filled chunk for print's closing flush.
    if (out.length == CHUNK_SIZE)
        flush(out);
    out.text[out.length++] = c;
}

void put(output& out, char c)
{
    // DOS text wants CR LF, so every newline, whether from the format or from an argument, gets a
    // CR before it.
    if (c == '\n')
        put_raw(out, '\r');
    put_raw(out, c);
}

void put_repeated(output& out, char c, int count)
{
    for (; count > 0; --count)
        put(out, c);
}

void put_text(output& out, const char* text, int width)
{
    put_repeated(out, ' ', width - string_length(text));
    while (*text != 0)
        put(out, *text++);
}

void put_number(output& out, uint32_t magnitude, bool negative, int width, bool zero_fill)
{
    char digits[MAX_DIGITS];
    int count = 0;
    // A do-while so that zero still gives the digit 0; digits come out least significant first and
    // are written back in reverse.
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    // For %05d with -42, two digits and a sign leave padding 2, giving -0042; without the 0 flag
    // the same padding gives two spaces and then -42.
    int padding = width - count - (negative ? 1 : 0);
    if (!zero_fill)
        put_repeated(out, ' ', padding);
    if (negative)
        put(out, '-');
    if (zero_fill)
        put_repeated(out, '0', padding);
    while (count > 0)
        put(out, digits[--count]);
}

}  // namespace

void print(const char* format, ...)
{
    output out;
    out.length = 0;
    va_list arguments;
    va_start(arguments, format);
    for (const char* f = format; *f != 0; ++f) {
        if (*f != '%') {
            put(out, *f);
            continue;
        }
        ++f;
        bool zero_fill = *f == '0';
        int width = 0;
        for (; *f >= '0' && *f <= '9'; ++f)
            width = width * 10 + (*f - '0');
        switch (*f) {
        case 'd': {
            int value = va_arg(arguments, int);
            // Negating in unsigned arithmetic keeps the most negative int from overflowing, and it
            // yields that value's magnitude exactly.
            uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
            put_number(out, magnitude, value < 0, width, zero_fill);
            break;
        }
        case 'u': put_number(out, va_arg(arguments, unsigned), false, width, zero_fill); break;
        case 'c':
            put_repeated(out, ' ', width - 1);
            put(out, char(va_arg(arguments, int)));
            break;
        case 's': put_text(out, va_arg(arguments, const char*), width); break;
        case '%': put(out, '%'); break;
        default:  // an unknown conversion is shown as written
            put(out, '%');
            // A lone % at the format's end: stepping back lets the loop's increment land on the
            // terminator and stop there.
            if (*f == 0)
                --f;
            else
                put(out, *f);
        }
    }
    va_end(arguments);
    flush(out);
}
