/*
 * Builds the telnet and Com Port Control sequences a client sends, and takes the server's stream
 * apart. The builders share command and com_port, which wraps a value in a subnegotiation with its
 * IAC doubled by encode_data. decoder::feed is a state machine fed one byte at a time. Its state
 * and verb last between calls, so a command may arrive split over several reads.
 */
#include "telnet_codec.h"

namespace telnet {

namespace {

constexpr int RATE_BYTES = 4;
constexpr int BITS_PER_BYTE = 8;
constexpr uint8_t BYTE_MASK = 0xFF;

std::string command(uint8_t verb, uint8_t option)
{
    return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

// IAC SB COM-PORT-OPTION command value IAC SE, the value's IAC doubled.
std::string com_port(uint8_t command_code, const std::string& value)
{
    return std::string{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(OPTION_COM_PORT),
                       static_cast<char>(command_code)} +
           encode_data(value) + std::string{static_cast<char>(IAC), static_cast<char>(SE)};
}

std::string one_byte(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

}  // namespace

std::string client_greeting()
{
    return command(WILL, OPTION_BINARY) + command(DO, OPTION_BINARY) + command(WILL, OPTION_COM_PORT);
}

std::string encode_data(const std::string& bytes)
{
    std::string out;
    // The input's size is a lower bound; each IAC adds one byte more.
    out.reserve(bytes.size());
    for (char c : bytes) {
        out += c;
        // 41 FF 42 becomes 41 FF FF 42.
        if (static_cast<uint8_t>(c) == IAC)
            out += c;
    }
    return out;
}

std::string set_line(int32_t rate, int16_t data_bits, char parity, int16_t stop_bits)
{
    std::string rate_bytes;
    // Four bytes, the most significant first: 9600 is 0x2580, giving 00 00 25 80.
    for (int i = RATE_BYTES - 1; i >= 0; --i)
        rate_bytes += static_cast<char>((static_cast<uint32_t>(rate) >> (i * BITS_PER_BYTE)) & BYTE_MASK);
    // Any letter other than 'E' or 'O' goes out as no parity; likewise any stop bits other than 2
    // go out as one.
    uint8_t parity_code = parity == 'E' ? PARITY_VALUE_EVEN : parity == 'O' ? PARITY_VALUE_ODD : PARITY_VALUE_NONE;
    return com_port(SET_BAUDRATE, rate_bytes) + com_port(SET_DATASIZE, one_byte(static_cast<uint8_t>(data_bits))) +
           com_port(SET_PARITY, one_byte(parity_code)) +
           com_port(SET_STOPSIZE, one_byte(stop_bits == 2 ? STOPSIZE_2 : STOPSIZE_1));
}

std::string set_modem_lines(bool dtr, bool rts)
{
    // DTR and RTS go as two SET_CONTROL commands, one value each.
    return com_port(SET_CONTROL, one_byte(dtr ? CONTROL_DTR_ON : CONTROL_DTR_OFF)) +
           com_port(SET_CONTROL, one_byte(rts ? CONTROL_RTS_ON : CONTROL_RTS_OFF));
}

void decoder::feed(const uint8_t* bytes, size_t length, std::string* data, std::string* answer)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        switch (state) {
        case DATA:
            if (b == IAC)
                state = COMMAND;
            else
                *data += static_cast<char>(b);
            break;
        case COMMAND:
            // IAC IAC is the single data byte 0xFF.
            if (b == IAC) {
                *data += static_cast<char>(b);
                state = DATA;
            } else if (b == SB) {
                state = SUB;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verb = b;
                state = OPTION;
            } else {
                state = DATA;  // NOP, GA and the like: nothing for the line
            }
            break;
        case OPTION:
            // What we offered stands; anything else the server asks is refused.
            if (b != OPTION_BINARY && b != OPTION_COM_PORT) {
                // WONT and DONT from the server, and any verb about the two offered options, get
                // no answer.
                if (verb == DO)
                    *answer += command(WONT, b);
                else if (verb == WILL)
                    *answer += command(DONT, b);
            }
            state = DATA;
            break;
        case SUB:  // the server's reports and acknowledgements: not the line's
            if (b == IAC)
                state = SUB_IAC;
            break;
        // Only IAC SE ends a subnegotiation; IAC followed by anything else, such as a doubled IAC
        // in a value, goes back to skipping.
        case SUB_IAC: state = b == SE ? DATA : SUB; break;
        }
    }
}

}  // namespace telnet
