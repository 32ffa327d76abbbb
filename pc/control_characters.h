// The control characters of the download protocol and of the text file.
#pragma once

#include <stdint.h>

constexpr uint8_t LF = 0x0A;      // ends a line of the text file; skipped in an answer
constexpr uint8_t CR = 0x0D;      // ends every line sent, and a device's text answer
constexpr uint8_t DC1 = 0x11;     // the device's short answer: line taken
constexpr uint8_t DC3 = 0x13;     // may come before an answer; skipped, counts as a miss
constexpr uint8_t CTRL_Z = 0x1A;  // ends the text file: nothing behind it is read
