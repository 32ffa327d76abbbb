// A device server's stream read by the telnet decoder. The input is a
// program of tokens that a server may send (data bytes, option requests,
// subnegotiations with any content, other commands), encoded as a server
// encodes them: the decoder gives back exactly the data, in order, and no
// command byte; every answer it makes is a refusal of an option. Raw input
// fed as it stands must not crash it and yields no more data than bytes.
#include "fuzz_support.h"
#include "platform/net/telnet_codec.h"

namespace {

enum token_kind { DATA_BYTE, OPTION_REQUEST, SUBNEGOTIATION, OTHER_COMMAND, TOKEN_KINDS };

const uint8_t VERBS[] = {telnet::WILL, telnet::WONT, telnet::DO, telnet::DONT};
constexpr uint8_t NOP = 0xF1;
constexpr size_t LONGEST_SUBNEGOTIATION = 16;

char byte(uint8_t value)
{
    return static_cast<char>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    telnet::decoder raw;
    std::string raw_data;
    std::string raw_answer;
    raw.feed(data, size, &raw_data, &raw_answer);
    require(raw_data.size() <= size, "no more data than bytes");

    std::string wire;
    std::string expected;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t value = data[i + 1];
        switch (data[i] % TOKEN_KINDS) {
        case DATA_BYTE:
            expected += byte(value);
            wire += telnet::encode_data(std::string(1, byte(value)));
            break;
        case OPTION_REQUEST: wire += {byte(telnet::IAC), byte(VERBS[value % sizeof VERBS]), byte(value)}; break;
        case SUBNEGOTIATION: {
            size_t length = value % LONGEST_SUBNEGOTIATION;
            std::string content(reinterpret_cast<const char*>(data), std::min(length, size));
            wire += std::string{byte(telnet::IAC), byte(telnet::SB)} + telnet::encode_data(content) +
                    std::string{byte(telnet::IAC), byte(telnet::SE)};
            break;
        }
        default: wire += {byte(telnet::IAC), byte(NOP)}; break;
        }
    }
    telnet::decoder decoder;
    std::string decoded;
    std::string answer;
    // In two pieces at a point the input chooses: the stream may be cut anywhere.
    size_t cut = size == 0 ? 0 : data[0] % (wire.size() + 1);
    decoder.feed(reinterpret_cast<const uint8_t*>(wire.data()), cut, &decoded, &answer);
    decoder.feed(reinterpret_cast<const uint8_t*>(wire.data()) + cut, wire.size() - cut, &decoded, &answer);
    require(decoded == expected, "the data comes out whole, in order, and nothing else does");
    for (size_t i = 0; i < answer.size(); i += 3)
        require(
            static_cast<uint8_t>(answer[i]) == telnet::IAC && (static_cast<uint8_t>(answer[i + 1]) == telnet::WONT ||
                                                               static_cast<uint8_t>(answer[i + 1]) == telnet::DONT),
            "the decoder answers only with refusals");
    return 0;
}
