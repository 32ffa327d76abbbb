// What a device server gets from the tool and what of its stream reaches
// the UART, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/telnet_codec.h"

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(telnet, TheClientOffersBinaryBothWaysAndTheComPortOption)
{
    EXPECT_EQ(telnet::client_greeting(), bytes({255, 251, 0, 255, 253, 0, 255, 251, 44}));
}

TEST(telnet, DataGoesOutWithIacDoubled)
{
    EXPECT_EQ(telnet::encode_data(bytes({'A', 255, 0, 255, 255})), bytes({'A', 255, 255, 0, 255, 255, 255, 255}));
}

TEST(telnet, TheLineIsSetAsTheUartIs)
{
    // 9600 = 0x00002580; 7 bits, even parity, 1 stop bit.
    EXPECT_EQ(telnet::set_line(9600, 7, 'E', 1),
              bytes({255, 250, 44, 1, 0, 0,   0x25, 0x80, 255, 240, 255, 250, 44,  2,  7, 255, 240,  //
                     255, 250, 44, 3, 3, 255, 240,  255,  250, 44,  4,   1,   255, 240}));
    // A rate byte of 0xFF is doubled inside the subnegotiation.
    EXPECT_EQ(telnet::set_line(255, 8, 'N', 2).substr(0, 11), bytes({255, 250, 44, 1, 0, 0, 0, 255, 255, 255, 240}));
    EXPECT_EQ(telnet::set_modem_lines(true, false),
              bytes({255, 250, 44, 5, 8, 255, 240, 255, 250, 44, 5, 12, 255, 240}));
}

TEST(telnet, OnlyTheLinesDataReachesTheUart)
{
    struct {
        const char* name;
        std::string stream;
        std::string data;
        std::string answer;
    } cases[] = {
        {"plain data", "OK\r", "OK\r", ""},
        {"doubled iac is one data byte", bytes({'A', 255, 255, 'B'}), bytes({'A', 255, 'B'}), ""},
        {"agreement to what was offered", bytes({255, 253, 0, 255, 251, 0, 255, 253, 44, 'x'}), "x", ""},
        {"another option is refused", bytes({255, 253, 24, 255, 251, 1, 'y'}), "y", bytes({255, 252, 24, 255, 254, 1})},
        {"a refusal is not answered", bytes({255, 252, 44, 255, 254, 0}), "", ""},
        {"subnegotiation with iac inside", bytes({255, 250, 44, 101, 255, 255, 0, 255, 240, 'z'}), "z", ""},
        {"other commands", bytes({255, 241, 'a', 255, 249, 'b'}), "ab", ""},
    };
    for (const auto& c : cases) {
        telnet::decoder d;
        std::string data;
        std::string answer;
        // One byte at a time: the stream may be cut anywhere.
        for (char b : c.stream)
            d.feed(reinterpret_cast<const uint8_t*>(&b), 1, &data, &answer);
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

}  // namespace
