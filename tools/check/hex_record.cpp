/*
 * Decodes one colon-led record word into bytes and fields. The checks run in a fixed order:
 * digits, pairing, length, count, checksum, type, and the type's data length. The first failure
 * sets at to the index in the word to blame and returns. The fields a later check needs are filled
 * before it runs.
 */
#include "hex_record.h"

#include "app/download_file.h"

namespace {

constexpr uint16_t COUNT_AT = 1;  // index in the word of the count pair
constexpr uint16_t TYPE_AT = 7;
constexpr uint16_t FRAME_BYTES = 5;  // count, address (2), type, checksum

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The data length each type takes; -1 where any length goes.
int16_t data_length_for(uint8_t type)
{
    switch (type) {
    case RECORD_END: return 0;
    case RECORD_EXTENDED_SEGMENT_ADDRESS:
    case RECORD_EXTENDED_LINEAR_ADDRESS: return 2;
    case RECORD_START_SEGMENT_ADDRESS:
    case RECORD_START_LINEAR_ADDRESS: return 4;
    default: return -1;
    }
}

}  // namespace

record_problem decode_record(const char* word, hex_record* record)
{
    record->at = 0;
    uint16_t digits = 0;
    for (const char* c = word + 1; *c != 0; ++c, ++digits) {
        if (!is_hex_digit(*c)) {
            // The index counts the colon at 0, so the first digit is at 1.
            record->at = static_cast<uint16_t>(digits + 1);
            return RECORD_NOT_HEX;
        }
    }
    if (digits % 2 != 0)
        return RECORD_ODD_DIGITS;
    record->byte_count = digits / 2;
    if (record->byte_count < FRAME_BYTES)
        return RECORD_TOO_SHORT;

    // Every byte, the checksum included, must sum to 0 modulo 256. Example: :00000001FF sums 0x01
    // + 0xFF = 0x100, which is 0.
    uint8_t sum = 0;
    for (uint16_t i = 0; i < record->byte_count; ++i) {
        record->bytes[i] = static_cast<uint8_t>(hex_byte(word + 1 + 2 * i));
        sum = static_cast<uint8_t>(sum + record->bytes[i]);
    }
    record->data_length = static_cast<uint16_t>(record->byte_count - FRAME_BYTES);
    record->address = static_cast<uint16_t>(record->bytes[1] << 8 | record->bytes[2]);
    record->type = record->bytes[3];
    record->data = record->bytes + 4;

    if (record->bytes[0] != record->data_length) {
        record->at = COUNT_AT;
        return RECORD_COUNT_MISMATCH;
    }
    uint8_t checksum = record->bytes[record->byte_count - 1];
    if (sum != 0) {
        // The checksum pair starts at word index digits - 1, with the colon at 0.
        record->at = static_cast<uint16_t>(digits - 1);
        // Example: bytes 00 00 00 01 with checksum FE sum to 0xFF, so expected is FE - FF = FF.
        record->expected = static_cast<uint8_t>(checksum - sum);
        return RECORD_BAD_CHECKSUM;
    }
    // The type pair starts at index 7, after the colon, the count pair and the four address
    // digits.
    record->at = TYPE_AT;
    if (record->type >= RECORD_TYPES)
        return RECORD_UNKNOWN_TYPE;
    int16_t needed = data_length_for(record->type);
    if (needed >= 0 && record->data_length != needed) {
        record->needed = static_cast<uint8_t>(needed);
        return RECORD_WRONG_DATA_LENGTH;
    }
    return RECORD_OK;
}
