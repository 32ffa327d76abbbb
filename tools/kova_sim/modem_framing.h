// Modem-line framing on a TCP line: "FF xx" carries the sender's modem lines,
// a data byte FF travels doubled (FF FF).
#pragma once

#include <string>

constexpr unsigned char FRAMING_ESCAPE = 0xFF;
constexpr unsigned char MODEM_LINE_RTS = 0x01;
constexpr unsigned char MODEM_LINE_DTR = 0x02;  // bit 2 is break, which the device ignores

// Our own lines, sent once at connect; the peer reads them as CTS and DSR on.
constexpr unsigned char OWN_MODEM_LINES = MODEM_LINE_RTS | MODEM_LINE_DTR;

enum framing_event { FRAMING_NOTHING, FRAMING_DATA, FRAMING_MODEM_LINES };

// Decoder state; it survives between reads, since a pair may be split by TCP.
struct framing_decoder {
    bool after_escape = false;
};

// Feeds one byte from the wire. FRAMING_DATA: *out is a data byte;
// FRAMING_MODEM_LINES: *out holds the peer's modem lines.
framing_event framing_feed(framing_decoder* d, unsigned char in, unsigned char* out);

// Data bytes as they go on the wire (FF doubled).
std::string framing_encode(const std::string& data);
