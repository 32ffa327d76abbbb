// One Intel HEX record, decoded from the word that carries it: a colon, then
// pairs of hexadecimal digits (count, address, type, data, checksum).
#pragma once

#include <stdint.h>

enum record_type : uint8_t {
    RECORD_DATA = 0x00,
    RECORD_END = 0x01,
    RECORD_EXTENDED_SEGMENT_ADDRESS = 0x02,
    RECORD_START_SEGMENT_ADDRESS = 0x03,
    RECORD_EXTENDED_LINEAR_ADDRESS = 0x04,
    RECORD_START_LINEAR_ADDRESS = 0x05,
};
constexpr uint16_t RECORD_TYPES = 6;

// The first thing wrong with a record; decoding stops there.
enum record_problem {
    RECORD_OK,
    RECORD_NOT_HEX,  // at: the character
    RECORD_ODD_DIGITS,
    RECORD_TOO_SHORT,       // fewer than count, address, type and checksum
    RECORD_COUNT_MISMATCH,  // the count pair against the data that follows
    RECORD_BAD_CHECKSUM,    // expected: what the checksum pair should hold
    RECORD_UNKNOWN_TYPE,
    RECORD_WRONG_DATA_LENGTH,  // for its type: needed holds the length the type takes
};

// A word holds at most 255 characters: 127 pairs.
constexpr uint16_t RECORD_MAX_BYTES = 127;

struct hex_record {
    uint8_t bytes[RECORD_MAX_BYTES];  // count, address high and low, type, data, checksum
    uint16_t byte_count;
    uint16_t data_length;
    uint16_t address;
    uint8_t type;
    const uint8_t* data;
    uint16_t at;       // where the problem is, as an index into the word
    uint8_t expected;  // RECORD_BAD_CHECKSUM
    uint8_t needed;    // RECORD_WRONG_DATA_LENGTH
};

// word begins with ':'.
record_problem decode_record(const char* word, hex_record* record);
