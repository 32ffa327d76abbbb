// The byte stream of a device server: raw TCP carries the line's bytes as
// they are; telnet with the Com Port Control option (RFC 2217) carries them
// with IAC (0xFF) doubled, among commands of its own, and lets the client
// set the server's port (rate, data size, parity, stop bits) and drive its
// modem lines. This is the codec alone: what the client sends, and what of
// the server's stream is the line's data. No command byte ever passes for
// data.
#pragma once

#include <stdint.h>

#include <string>

namespace telnet {

constexpr uint8_t IAC = 0xFF;
constexpr uint8_t DONT = 0xFE;
constexpr uint8_t DO = 0xFD;
constexpr uint8_t WONT = 0xFC;
constexpr uint8_t WILL = 0xFB;
constexpr uint8_t SB = 0xFA;  // subnegotiation begins
constexpr uint8_t SE = 0xF0;  // subnegotiation ends

constexpr uint8_t OPTION_BINARY = 0;
constexpr uint8_t OPTION_COM_PORT = 44;

// Com Port Control commands, client to server.
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t PARITY_VALUE_NONE = 1;
constexpr uint8_t PARITY_VALUE_ODD = 2;
constexpr uint8_t PARITY_VALUE_EVEN = 3;
constexpr uint8_t STOPSIZE_1 = 1;
constexpr uint8_t STOPSIZE_2 = 2;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;

// What a client opens with: binary both ways, and the com port option.
std::string client_greeting();

// The line's bytes as they go out: IAC doubled.
std::string encode_data(const std::string& bytes);

// The server's port set as the UART is: rate, data bits, parity ('N', 'E',
// 'O'), stop bits.
std::string set_line(int32_t rate, int16_t data_bits, char parity, int16_t stop_bits);

// DTR and RTS of the server's port.
std::string set_modem_lines(bool dtr, bool rts);

// Reads the server's stream. Data comes out in order with IAC IAC undone;
// commands and subnegotiations are taken out. A request for an option the
// client did not offer is refused in the answer, so that no server waits on
// it; the client waits on no answer of its own requests.
struct decoder {
    enum state_kind { DATA, COMMAND, OPTION, SUB, SUB_IAC } state = DATA;
    uint8_t verb = 0;

    // Feeds the bytes of the stream; the line's data goes to data, what the
    // client must send back (refusals) to answer.
    void feed(const uint8_t* bytes, size_t length, std::string* data, std::string* answer);
};

}  // namespace telnet
