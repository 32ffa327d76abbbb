// The device's text as the tool shows it, on the screen and in the run's
// transcript: printable ASCII as it is, every other byte as \xHH, so that
// nothing the device sends can steer the terminal.
#pragma once

#include <stdint.h>

// The most characters one byte is shown as.
constexpr uint16_t SHOWN_BYTE_LENGTH = 4;

// Writes byte as shown at out, with no end mark; returns how many
// characters it took.
inline uint16_t show_byte(uint8_t byte, char* out)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    if (byte >= ' ' && byte <= '~') {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = DIGITS[byte >> 4];
    out[3] = DIGITS[byte & 0x0F];
    return SHOWN_BYTE_LENGTH;
}
