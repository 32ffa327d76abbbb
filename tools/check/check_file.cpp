// The file is read with the tool's reader, word by word, in the tool's
// order of checks, so a stop the checker names is the stop the tool makes.
// Problems are printed as compilers print them, FILE:LINE:COLUMN, and the
// summary reckons what the tool would put on the line and how long that
// takes at each rate the tool offers.
#include "check_file.h"

#include "address_ranges.h"
#include "app/app.h"
#include "app/download_file.h"
#include "hex_record.h"
#include "pc/control_characters.h"
#include "pc/pc.h"

namespace {

// Holds 255 characters and the terminator, the longest word read_word accepts.
constexpr uint16_t WORD_CAPACITY = 256;  // the tool's line buffer
// Turns a character count into bits on the line for print_time.
constexpr uint16_t BITS_PER_CHARACTER = 10;
constexpr uint16_t SHOWN_RANGES = 8;
// print_time treats RATES[0] as the first entry and prints no separator before it.
const uint16_t RATES[] = {300, 600, 1200, 2400, 4800, 9600};
// Indexed by record_type value; RECORD_TYPES entries.
const char* const TYPE_NAMES[RECORD_TYPES] = {"data",
                                              "end",
                                              "extended segment address",
                                              "start segment address",
                                              "extended linear address",
                                              "start linear address"};

struct hex_text {
    char text[9];
};

// Fills from the right, four bits per digit, so bits above digits are dropped: hex(0x123, 2) gives
// "23". digits may be at most 8, the room text has beside its terminator.
hex_text hex(uint32_t value, uint16_t digits)
{
    hex_text out;
    out.text[digits] = 0;
    for (uint16_t i = digits; i > 0; --i, value >>= 4)
        out.text[i - 1] = "0123456789ABCDEF"[value & 0xF];
    return out;
}

struct file_check {
    const char* name;
    bool quiet;
    uint32_t errors;
    uint32_t warnings;
    // Problems that were counted but not printed because SHOWN_PROBLEMS was already reached.
    uint32_t hidden;

    text_stream stream;
    char word[WORD_CAPACITY];
    uint32_t word_number;  // as the tool numbers them: 0 is the first line
    bool stopped;          // the tool would stop here

    uint16_t first_line_length;
    uint32_t words;
    uint32_t records[RECORD_TYPES];
    uint32_t invalid_records;
    uint32_t data_bytes;
    // Wraps modulo 65536 like the tool's counter: adding 0x10 to 0xFFF8 gives 0x0008.
    uint16_t progress;  // the tool's 16-bit total of count pairs
    // The length of each line sent plus one more character per line.
    uint32_t wire_characters;
    uint32_t extended_address;
    bool end_seen;
    bool after_end_told;
    address_ranges ranges;
};

// Prints the head of a diagnostic and answers whether its text is to follow.
bool problem(file_check& f, uint32_t line, uint32_t column, bool error)
{
    // Counted even when quiet or past the shown limit, so check_file's result reflects every
    // problem.
    if (error)
        ++f.errors;
    else
        ++f.warnings;
    if (f.quiet)
        return false;
    // With SHOWN_PROBLEMS at 10, the eleventh problem and those after it only raise hidden.
    if (f.errors + f.warnings > SHOWN_PROBLEMS) {
        ++f.hidden;
        return false;
    }
    print("%s:%u:%u: %s: ", f.name, static_cast<unsigned>(line), static_cast<unsigned>(column),
          error ? "error" : "warning");
    return true;
}

void check_first_line(file_check& f)
{
    first_line_result result = take_first_line(&f.stream, f.word);
    f.first_line_length = string_length(f.word);
    if (result == FIRST_LINE_READ) {
        // The first line counts its text and one more character, as check_word does for each word.
        f.wire_characters = f.first_line_length + 1u;
        return;
    }
    // A stop on the first line keeps check_file from reading any words.
    f.stopped = true;
    first_line_problem p = first_line_problem_of(result, &f.stream, f.word);
    if (problem(f, 1, p.column, true))
        print("%s; the tool stops with \"File read error\"\n", p.why);
}

// Data records land at the address the last extended address record set.
void note_record(file_check& f, const hex_record& r, uint32_t line, uint32_t column)
{
    // decode_record returned RECORD_OK, so type is below RECORD_TYPES and the data lengths match
    // the type. Example: segment base 0x1000 gives 0x10000; linear base 0x0001 also gives 0x10000.
    ++f.records[r.type];
    if (r.type == RECORD_EXTENDED_SEGMENT_ADDRESS)
        f.extended_address = static_cast<uint32_t>(r.data[0] << 8 | r.data[1]) << 4;
    else if (r.type == RECORD_EXTENDED_LINEAR_ADDRESS)
        f.extended_address = static_cast<uint32_t>(r.data[0] << 8 | r.data[1]) << 16;
    else if (r.type == RECORD_END)
        f.end_seen = true;
    // Zero-length data records add nothing to the address ranges.
    if (r.type != RECORD_DATA || r.data_length == 0)
        return;
    f.data_bytes += r.data_length;
    uint32_t first = f.extended_address + r.address;
    uint32_t last = first + (r.data_length - 1u);
    // Example: first 0xFFFFFFF0 with 32 bytes wraps to 0x0000000F, which is below first, so the
    // range is clamped to the top.
    if (last < first)
        last = UINT32_MAX;  // past the top of the address space
    // ranges_add runs first, so the table grows even when the warning is hidden. The warning is
    // counted only when something overlapped.
    if (ranges_add(&f.ranges, first, last) && problem(f, line, column, false))
        print("data at 0x%s-0x%s overlaps an earlier record\n", hex(first, 8).text, hex(last, 8).text);
}

void check_record(file_check& f, const char* word, uint32_t line, uint32_t column)
{
    hex_record r;
    record_problem found = decode_record(word, &r);
    if (found == RECORD_OK) {
        note_record(f, r, line, column);
        return;
    }
    ++f.invalid_records;
    // r.at is the index in the word where decoding failed, so the column points at that character.
    // It is 0, the colon, for odd digits and short records.
    if (!problem(f, line, column + r.at, true))
        return;
    char c = word[r.at];
    switch (found) {
    case RECORD_NOT_HEX:
        // Printable ASCII is shown as itself; a space, control bytes and bytes from 0x7F up are
        // shown in hex.
        if (c > ' ' && c < 0x7F)
            print("'%c' is not a hex digit\n", c);
        else
            print("byte 0x%s is not a hex digit\n", hex(static_cast<uint8_t>(c), 2).text);
        break;
    case RECORD_ODD_DIGITS: print("odd number of hex digits in a record\n"); break;
    case RECORD_TOO_SHORT:
        print("record of %u bytes, too short for count, address, type and checksum\n", r.byte_count);
        break;
    case RECORD_COUNT_MISMATCH:
        print("count pair says %u data bytes, the record holds %u\n", r.bytes[0], r.data_length);
        break;
    case RECORD_BAD_CHECKSUM:
        print("checksum 0x%s, expected 0x%s\n", hex(r.bytes[r.byte_count - 1], 2).text, hex(r.expected, 2).text);
        break;
    case RECORD_UNKNOWN_TYPE: print("unknown record type 0x%s\n", hex(r.type, 2).text); break;
    // Only RECORD_WRONG_DATA_LENGTH gets here, set after the type was checked against
    // RECORD_TYPES, so TYPE_NAMES[r.type] is in range.
    default: print("%s record with %u data bytes, needs %u\n", TYPE_NAMES[r.type], r.data_length, r.needed);
    }
}

// The message repeats the word number as the tool shows it. word_number counts the first line as
// 0.
void tool_stops(file_check& f, uint32_t line, uint32_t column, const char* what, const char* message)
{
    f.stopped = true;
    if (problem(f, line, column, true))
        print("word %u %s; the tool stops with \"%s, number : %u\"\n", static_cast<unsigned>(f.word_number), what,
              message, static_cast<unsigned>(f.word_number));
}

// One word: false when the tool would stop on it.
bool check_word(file_check& f)
{
    // The checks run in the tool's order and stop at the first failure. WORD_END ends the loop
    // without setting stopped.
    word_result read = read_word(&f.stream, f.word, WORD_CAPACITY);
    if (read == WORD_END)
        return false;
    if (read == WORD_TOO_LONG) {
        tool_stops(f, f.stream.line, f.stream.column, "is over 255 characters", "Word over 255 characters");
        return false;
    }
    if (read == WORD_READ_ERROR) {
        f.stopped = true;
        if (problem(f, f.stream.word_line, f.stream.word_column, true))
            print("read error in word %u; the tool stops with \"File read error, word : %u\"\n",
                  static_cast<unsigned>(f.word_number), static_cast<unsigned>(f.word_number));
        return false;
    }
    if (read == WORD_HOLDS_ZERO) {
        tool_stops(f, f.stream.line, f.stream.column, "holds a zero byte", "Bad character in word");
        return false;
    }
    // The tool's line always has the data bits of its default settings.
    int16_t uncarried = uncarried_byte(f.word, default_settings.data_bits);
    if (uncarried >= 0) {
        tool_stops(f, f.stream.word_line, f.stream.word_column + static_cast<uint16_t>(uncarried),
                   "holds a byte of 0x80 or above, which a 7-bit line cannot carry", "Bad character in word");
        return false;
    }

    ++f.words;
    f.wire_characters += string_length(f.word) + 1u;
    // For a record, the two characters after the colon are the count pair.
    f.progress = static_cast<uint16_t>(f.progress + hex_byte(f.word + 1));
    uint32_t line = f.stream.word_line;
    uint32_t column = f.stream.word_column;
    // Reported once, at the first word after the end record; later words raise no further warning.
    if (f.end_seen && !f.after_end_told) {
        f.after_end_told = true;
        if (problem(f, line, column, false))
            print("text after the end record; the device gets it as lines\n");
    }
    if (f.word[0] == ':')
        check_record(f, f.word, line, column);
    else if (problem(f, line, column, false))
        print("not a record; the device gets it as a line\n");
    return true;
}

// Anything but white space behind a Ctrl-Z that ended the file.
bool text_behind_ctrl_z(text_stream* s)
{
    // Uses up the bytes left in the buffer, then reads more. White space and further Ctrl-Z bytes
    // are allowed. A read of zero or less counts as the end.
    for (;;) {
        for (; s->position < s->length; ++s->position) {
            uint8_t c = s->buffer[s->position];
            if (!is_white_space(c) && c != CTRL_Z)
                return true;
        }
        int16_t n = file_read(s->file, s->buffer, sizeof s->buffer);
        if (n <= 0)
            return false;
        s->length = static_cast<uint16_t>(n);
        s->position = 0;
    }
}

// 32-bit arithmetic throughout: the DOS build has no 64-bit division.
void print_time(uint32_t characters, uint16_t rate)
{
    uint32_t bits = characters * BITS_PER_CHARACTER;
    // Rounds to tenths without overflow. Example: 1000 characters at 300 baud are 10000 bits;
    // 10000 / 300 * 10 = 330, plus (100 * 10 + 150) / 300 = 3, gives 333, shown as 33.3 s.
    uint32_t tenths = bits / rate * 10 + (bits % rate * 10 + rate / 2) / rate;
    print("%s%u baud %u.%u s", rate == RATES[0] ? "" : ", ", rate, static_cast<unsigned>(tenths / 10),
          static_cast<unsigned>(tenths % 10));
}

void print_summary(const file_check& f)
{
    if (f.errors + f.warnings == 0)
        print("%s: clean\n", f.name);
    else
        print("%s: %u error%s, %u warning%s\n", f.name, static_cast<unsigned>(f.errors), f.errors == 1 ? "" : "s",
              static_cast<unsigned>(f.warnings), f.warnings == 1 ? "" : "s");
    // word_number stays 0 only when the first line stopped the tool, because the word loop starts
    // at 1.
    if (f.stopped && f.word_number == 0)
        print("  the tool stops at the first line; nothing is sent\n");
    else if (f.stopped)
        print("  the tool stops at word %u; what follows counts the lines before it\n",
              static_cast<unsigned>(f.word_number));
    print("  first line: %u characters, then %u words\n", f.first_line_length, static_cast<unsigned>(f.words));
    print("  records:");
    const char* separator = " ";
    for (uint16_t t = 0; t < RECORD_TYPES; ++t) {
        if (f.records[t] != 0) {
            print("%s%u %s", separator, static_cast<unsigned>(f.records[t]), TYPE_NAMES[t]);
            separator = ", ";
        }
    }
    if (f.invalid_records != 0)
        print("%s%u invalid", separator, static_cast<unsigned>(f.invalid_records));
    else if (separator[0] == ' ')
        print(" none");
    // With no word sent, the progress field keeps the first line's length.
    unsigned field = f.words == 0 ? f.first_line_length : f.progress;
    print("\n  data bytes: %u, the progress field ends on %06u\n", static_cast<unsigned>(f.data_bytes), field);
    print("  addresses:");
    for (uint16_t i = 0; i < f.ranges.count && i < SHOWN_RANGES; ++i)
        print("%s0x%s-0x%s", i == 0 ? " " : ", ", hex(f.ranges.range[i].first, 8).text,
              hex(f.ranges.range[i].last, 8).text);
    if (f.ranges.count > SHOWN_RANGES)
        print(" and %u more ranges", f.ranges.count - SHOWN_RANGES);
    if (f.ranges.incomplete)
        print(" (more ranges than kept: overlaps beyond them not checked)");
    if (f.ranges.count == 0)
        print(" none");
    bool first_line_sent = !(f.stopped && f.word_number == 0);
    // One line for the first line and one for each accepted word; each line draws one answer
    // character.
    uint32_t lines = first_line_sent ? f.words + 1 : 0;
    print("\n  on the wire: %u characters in %u lines, %u answer characters\n",
          static_cast<unsigned>(f.wire_characters), static_cast<unsigned>(lines), static_cast<unsigned>(lines));
    print("  at the wire limit: ");
    for (uint16_t rate : RATES)
        print_time(f.wire_characters + lines, rate);
    print("\n");
}

}  // namespace

check_result check_file(const char* name, bool quiet)
{
    // One record is shared by every call. The value-initialisation below resets it, so each file
    // starts with zero counts.
    static file_check f;  // too big for the DOS stack
    f = file_check{};
    f.name = name;
    f.quiet = quiet;
    ranges_clear(&f.ranges);
    if (!text_open(&f.stream, name)) {
        if (!quiet)
            print("%s: error: cannot open the file\n", name);
        return CHECK_ERRORS;
    }

    check_first_line(f);
    if (!f.stopped) {
        if (f.word[0] == ':')
            check_record(f, f.word, 1, 1);
        // Words are numbered from 1, after the first line. The loop ends at the end of the file or
        // at a stop.
        for (f.word_number = 1; check_word(f); ++f.word_number) {
        }
    }
    // Checked only when the reader stopped at a Ctrl-Z and the tool would not have stopped before
    // it.
    if (!f.stopped && f.stream.ctrl_z && text_behind_ctrl_z(&f.stream) &&
        problem(f, f.stream.line, f.stream.column + 1, false))
        print("Ctrl-Z ends the file here; the text behind it is not sent\n");
    if (!f.stopped && !f.end_seen && problem(f, f.stream.line, f.stream.column + 1, true))
        print("no end record (:00000001FF)\n");

    file_close(f.stream.file);

    if (!quiet) {
        if (f.hidden != 0)
            print("%s: %u more problems not shown\n", name, static_cast<unsigned>(f.hidden));
        print_summary(f);
    }
    // Errors outrank warnings; the enum values order the results for check_main.
    return f.errors != 0 ? CHECK_ERRORS : f.warnings != 0 ? CHECK_WARNINGS : CHECK_CLEAN;
}
