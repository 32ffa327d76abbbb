// Modem-line framing on a TCP line: "FF xx" carries the sender's modem lines,
// a data byte FF travels doubled (FF FF).
#pragma once

#include <string>

constexpr unsigned char LINE_STATE_ESCAPE = 0xFF;
constexpr unsigned char LINE_BIT_RTS = 0x01;
constexpr unsigned char LINE_BIT_DTR = 0x02;  // bit 2 is break, which the device ignores

// Our own lines, sent once at connect; the peer reads them as CTS and DSR on.
constexpr unsigned char OWN_LINES = LINE_BIT_RTS | LINE_BIT_DTR;

enum line_state_event { LINE_STATE_NOTHING, LINE_STATE_DATA, LINE_STATE_LINES };

// Decoder state; it survives between reads, since a pair may be split by TCP.
struct line_state_decoder {
    bool after_escape = false;
};

// Feeds one byte from the wire. LINE_STATE_DATA: *out is a data byte;
// LINE_STATE_LINES: *out holds the peer's modem lines.
line_state_event line_state_feed(line_state_decoder* d, unsigned char in, unsigned char* out);

// Data bytes as they go on the wire (FF doubled).
std::string line_state_encode(const std::string& data);
