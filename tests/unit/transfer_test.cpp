// The download run: bytes on the line, the progress field, key stops.
#include <algorithm>

#include "machine_fixture.h"

namespace {

// Label that precedes the progress numbers; progress() returns everything printed after it.
const char TRANSFER_FIELD[] = "\n\n\tTransfer\t:\t ";

class transfer : public machine_test {
protected:
    // Confirms the summary at once; the device answers every line with DC1.
    int transfer_file(const std::string& content, const std::vector<std::string>& switches = {})
    {
        // Queued at time 0 to confirm the summary before the run starts.
        script::press_key(0, ' ');
        // Tests that script the device themselves set device_set; otherwise every sent line gets a
        // DC1 3000 µs later.
        if (!device_set)
            script::answer_every_line(0, "\x11", 3000);
        // The file's path is the first argument, and switches such as "/2" follow it.
        std::vector<std::string> arguments{file_with(content)};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return run(arguments);
    }

    // What the console shows from the progress field on.
    static std::string progress()
    {
        const std::string& out = script::console();
        size_t at = out.find(TRANSFER_FIELD);
        // sizeof counts the terminating NUL, hence the - 1.
        return at == std::string::npos ? "<no field>" : out.substr(at + sizeof TRANSFER_FIELD - 1);
    }

    // The console's last characters, as many as expected has.
    static std::string console_end(const std::string& expected)
    {
        const std::string& out = script::console();
        // min keeps substr in range when the console holds less than expected.
        return out.substr(out.size() - std::min(out.size(), expected.size()));
    }

    bool device_set = false;
};

TEST_F(transfer, SendsTheFirstLineThenEveryWordAsALine)
{
    // Words are split on spaces, tabs, \v, \f, CR and LF, empty lines send nothing, and each word
    // is sent with a CR; the first line is sent whole, space included.
    EXPECT_EQ(transfer_file("MOTOR V3\r\n:10010000AB\r\n\r\n:02 \t:03\v\f:FF\r:00\n"), 0);
    EXPECT_EQ(script::sent(0), "MOTOR V3\r:10010000AB\r:02\r:03\r:FF\r:00\r");
    // The field first shows the first line's length (8), then a running total of each word's first
    // hex byte: 0x10 = 16, then +2, +3 and +0xFF give 18, 21 and 276, and ":00" leaves 276.
    EXPECT_EQ(progress(),
              "000008\b\b\b\b\b\b000016\b\b\b\b\b\b000018\b\b\b\b\b\b000021"
              "\b\b\b\b\b\b000276\b\b\b\b\b\b000276");
    EXPECT_EQ(port_open.load(), 0);
    EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER);
    // After the run, MCR is written back to 0, dropping the modem lines.
    EXPECT_EQ(model_register(0, UART_MCR), 0);
}

TEST_F(transfer, TextModeRulesApplyToTheWords)
{
    // The 0x1A after ":02" ends both that word and the file, so ":03" is never sent.
    EXPECT_EQ(transfer_file("F\n:01\r\n:02\x1a:03\n"), 0);
    EXPECT_EQ(script::sent(0), "F\r:01\r:02\r") << "Ctrl-Z ends the file";
}

TEST_F(transfer, FirstLineOnlyKeepsItsLengthInTheField)
{
    EXPECT_EQ(transfer_file("FUNCTION\n"), 0);
    EXPECT_EQ(script::sent(0), "FUNCTION\r");
    // With no words, the first line's length is the only number shown.
    EXPECT_EQ(progress(), "000008");
}

TEST_F(transfer, EmptyFirstLineIsALoneCr)
{
    EXPECT_EQ(transfer_file("\n:10\n"), 0);
    EXPECT_EQ(script::sent(0), "\r:10\r");
    // An empty first line shows length 0; the word ":10" then adds 16.
    EXPECT_EQ(progress(), "000000\b\b\b\b\b\b000016");
}

TEST_F(transfer, TotalWrapsAtSixteenBitsBothWays)
{
    std::string up = "F\n";
    for (int i = 0; i < 258; ++i)
        up += ":FF\n";
    EXPECT_EQ(transfer_file(up), 0);
    // 258 × 255 = 65790, and 65790 − 65536 = 254.
    EXPECT_EQ(progress().substr(progress().size() - 6), "000254") << "258 x 255 = 65790";

    script::reset();
    EXPECT_EQ(transfer_file("F\n:G0\n"), 0);
    // "G0" adds −256, which shows as 65536 − 256 = 65280.
    EXPECT_EQ(progress().substr(progress().size() - 6), "065280") << "G0 is -256";
}

TEST(hex_byte, EachDigitCountsFromItsRangeAndNoneIsRefused)
{
    // From the results: 'G' counts −16 and 'g' counts 16; in "0" the end-of-string mark counts
    // −48; the 0x80 byte counts −176 as the first digit.
    struct {
        const char* text;
        int16_t value;
    } cases[] = {
        {"10", 16},
        {"00", 0},
        {"FF", 255},
        {"ff", 255},
        {"a0", 160},
        {"G0", -256},
        {"0", -48},
        {"\x80"
         "0",
         -176 * 16},
        {"g1", 16 * 16 + 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_byte(c.text), c.value) << c.text;
}

TEST_F(transfer, OneCharacterWordTakesItsSecondDigitFromAnEarlierWord)
{
    // The first line "F" shows length 1, and ":123" adds 0x12 = 18.
    EXPECT_EQ(transfer_file("F\n:123\n:\n"), 0);
    // ":" leaves the end-of-string mark second and the old '2' third:
    // 18 + (-48 * 16 + 2) wraps to 64788.
    EXPECT_EQ(progress(), "000001\b\b\b\b\b\b000018\b\b\b\b\b\b064788");
}

TEST_F(transfer, KeyDuringWordKStopsBeforeWordKPlusOne)
{
    for (int k : {0, 2}) {
        script::reset();
        device_set = true;
        // Line numbers count from 1 with the first line, so line k + 1 carries word k; it is still
        // answered with a DC1, and the run ends with code 0 without sending the next line.
        script::on_line(0, [k](const std::string&, int number) {
            if (number == k + 1)
                script::press_key(script::now(), 'q');
            script::receive(0, "\x11", script::now() + 3000);
        });
        EXPECT_EQ(transfer_file("F\n:01\n:02\n:03\n:04\n"), 0) << k;
        std::string expected = "F\r";
        const char* words[] = {":01\r", ":02\r"};
        for (int i = 0; i < k; ++i)
            expected += words[i];
        EXPECT_EQ(script::sent(0), expected) << k;
        // For k = 2, the fields are 1 for "F", 1 after ":01" and 3 after ":02".
        EXPECT_EQ(progress(), k == 0 ? "000001" : "000001\b\b\b\b\b\b000001\b\b\b\b\b\b000003") << k;
        EXPECT_EQ(port_open.load(), 0) << k;
    }
}

TEST_F(transfer, DeviceSilenceStopsWithTheTimeoutReport)
{
    device_set = true;
    // Time 0 is taken by the summary's key, so this key is the one that ends the wait after the
    // report.
    script::press_key(1, 'k');  // for the key wait after the report
    EXPECT_EQ(transfer_file("F\n:01\n"), 255);
    EXPECT_EQ(script::sent(0), "F\r");
    EXPECT_EQ(progress(), "000001\b\b\b\b\b\b ERROR \nQ_VANTO:\tCheck your System : 8\nPress any KEY\n");
    EXPECT_EQ(port_open.load(), 0);
}

TEST_F(transfer, WordTooLongStopsBeforeAnyOfItIsSent)
{
    script::press_key(50000, 'k');  // after the last key test, for the key wait
    // The 256-character word is word 2, counting "F" as word 0; the stop comes before any of its
    // bytes go out.
    EXPECT_EQ(transfer_file("F\n:01\n" + std::string(256, 'A') + "\n:02\n"), 255);
    EXPECT_EQ(script::sent(0), "F\r:01\r");
    EXPECT_EQ(progress(),
              "000001\b\b\b\b\b\b000001\b\b\b\b\b\b ERROR "
              "\nQ_VANTO:\tWord over 255 characters, number : 2\nPress any KEY\n");
    EXPECT_EQ(port_open.load(), 0);
    EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER);

    script::reset();
    std::string longest(255, 'B');
    // 255 characters is the longest word that is still sent.
    EXPECT_EQ(transfer_file("F\n" + longest + "\n"), 0);
    EXPECT_EQ(script::sent(0), "F\r" + longest + "\r");
}

TEST_F(transfer, RefusalIsSeenInStepWithItsLine)
{
    struct {
        const char* name;
        std::string file;
        std::string answer;
        // The first case's extra CR produces no empty line to answer, so the answers stay matched
        // to their lines.
        std::string refusal;  // to the third line
    } cases[] = {
        {"first line ends in cr cr lf", "FUNC\r\r\n:01\n:02\n:03\n", "\x11", "@BAD\r"},
        {"answers end in cr lf", "FUNC\n:01\n:02\n:03\n", "OK\r\n", "@BAD\r\n"},
    };
    for (const auto& c : cases) {
        script::reset();
        device_set = true;
        script::on_line(0, [&c](const std::string&, int number) {
            if (number == 3)
                script::press_key(script::now(), 'k');  // after the last key test, for the key wait
            script::receive(0, number == 3 ? c.refusal : c.answer, script::now() + 3000);
        });
        EXPECT_EQ(transfer_file(c.file), 255) << c.name;
        // The refusal to ":02" stops the run before ":03" is sent.
        EXPECT_EQ(script::sent(0), "FUNC\r:01\r:02\r") << c.name;
        std::string shown = "\n\nQ_VANTO :\tKOVA error =>\t[ @BAD ]\nPress any KEY\n";
        EXPECT_EQ(console_end(shown), shown) << c.name;
    }
}

TEST_F(transfer, AnAnswerWaitingBeforeALineStopsTheRunThere)
{
    struct {
        const char* name;
        std::string answer_to_second_line;
    } cases[] = {
        {"text answered twice", "OK\r\r"},
        {"dc1 twice", "\x11\x11"},
        {"an echo of the line, then its answer", ":01\r\x11"},
        {"a refusal behind an accepted answer", "OK\r@NOT ACCEPTED\r"},
    };
    for (const auto& c : cases) {
        script::reset();
        device_set = true;
        script::on_line(0, [&c](const std::string&, int number) {
            // The key comes 20000 µs later, so the run's key check between lines does not stop the
            // run first.
            if (number == 2)
                script::press_key(script::now() + 20000, 'k');  // after the next key test, for the key wait
            // The second line's two answers leave one waiting in the ring when the third line is
            // due.
            script::receive(0, number == 2 ? c.answer_to_second_line : "\x11", script::now() + 3000);
        });
        EXPECT_EQ(transfer_file("F\n:01\n:02\n:03\n"), 255) << c.name;
        EXPECT_EQ(script::sent(0), "F\r:01\r") << c.name << ": the next line is not sent";
        // The stop names word 2, the word held back.
        std::string stop = " ERROR \nQ_VANTO:\tAnswers out of step, word : 2\nPress any KEY\n";
        EXPECT_EQ(console_end(stop), stop) << c.name;
        EXPECT_EQ(port_open.load(), 0) << c.name;
    }
}

TEST_F(transfer, WhatTheDeviceSaysAfterTheLastAnswerIsJudged)
{
    const std::string refused = "\n\nQ_VANTO :\tKOVA error =>\t[ @NOT ACCEPTED ]\nPress any KEY\n";
    struct {
        const char* name;
        uint64_t answer_us;  // from a line's CR to its answer
        int extra_line;      // the line that gets a second answer, extra_us after the first
        uint64_t extra_us;
        std::string last_answer;  // to the fourth and last line
        std::string then;         // after it, then_us later
        uint64_t then_us;
        int code;
        std::string shown;
    } cases[] = {
        {"refusal after the last answer", 3000, 0, 0, "OK\r", "@NOT ACCEPTED\r", 50000, 255, refused},
        {"text after the last answer", 3000, 0, 0, "OK\r", "PROGRAM STORED\r", 50000, 0, "000003"},
        {"a slow device's late refusal", 400000, 0, 0, "OK\r", "@NOT ACCEPTED\r", 1000000, 255, refused},
        {"an extra answer in mid-line shifts the rest", 3000, 2, 3000, "@NOT ACCEPTED\r", "", 0, 255, refused},
    };
    for (const auto& c : cases) {
        script::reset();
        device_set = true;
        script::on_line(0, [&c](const std::string&, int number) {
            uint64_t at = script::now() + c.answer_us;
            if (number == 4) {
                script::press_key(script::now(), 'k');  // after the last key test, for the key wait
                script::receive(0, c.last_answer, at);
                if (!c.then.empty())
                    script::receive(0, c.then, at + c.then_us);
                return;
            }
            script::receive(0, "OK\r", at);
            if (number == c.extra_line)
                script::receive(0, "OK\r", at + c.extra_us);
        });
        // "F" plus three ":01" words: the last progress number is 1 + 1 + 1 = 3.
        EXPECT_EQ(transfer_file("F\n:01\n:01\n:01\n"), c.code) << c.name;
        EXPECT_EQ(script::sent(0), "F\r:01\r:01\r:01\r") << c.name;
        EXPECT_EQ(console_end(c.shown), c.shown) << c.name;
        EXPECT_EQ(port_open.load(), 0) << c.name;
    }
}

TEST_F(transfer, ListensAfterTheLastAnswerFourTimesTheSlowestAnswer)
{
    struct {
        uint64_t answer_us;
        uint64_t listen_us;  // a tenth of a second at least, the timeout at most
    } cases[] = {{3000, 100000}, {100000, 400000}, {1000000, 2500000}};
    for (const auto& c : cases) {
        script::reset();
        device_set = true;
        uint64_t last_answer = 0;
        script::on_line(0, [&](const std::string&, int) {
            // The time of the last DC1, from which the listening after it is measured.
            last_answer = script::now() + c.answer_us;
            script::receive(0, "\x11", last_answer);
        });
        EXPECT_EQ(transfer_file("F\n:01\n"), 0) << c.answer_us;
        uint64_t listened = script::now() - last_answer;
        EXPECT_GE(listened, c.listen_us) << c.answer_us;
        // The 5% margin covers the CR's time on the wire.
        EXPECT_LT(listened, c.listen_us * 21 / 20) << c.answer_us << ": the CR's time on the wire counts too";
    }
}

TEST_F(transfer, StopsNamingTheWordItsAnswerOrItsText)
{
    struct {
        const char* name;
        std::string file;
        int flooded_line;  // answered with 300 characters and no CR
        std::string sent;
        std::string message;
    } cases[] = {
        {"answer to the first line over 255", "F\n:01\n", 1, "F\r", "Answer over 255 characters : 0"},
        {"answer to word 2 over 255", "F\n:01\n:02\n:03\n", 3, "F\r:01\r:02\r", "Answer over 255 characters : 2"},
        {"nul in word 2",
         std::string("F\n:01\n:0\0"
                     "2\n:03\n",
                     15),
         0, "F\r:01\r", "Bad character in word, number : 2"},
        {"8-bit byte in word 2 on 7 data bits", "F\n:01\n:0\x80\n:03\n", 0, "F\r:01\r",
         "Bad character in word, number : 2"},
    };
    for (const auto& c : cases) {
        script::reset();
        device_set = true;
        // The number of lines actually sent, so the key arrives with the last of them.
        int lines = static_cast<int>(std::count(c.sent.begin(), c.sent.end(), '\r'));
        script::on_line(0, [&c, lines](const std::string&, int number) {
            if (number == lines)
                script::press_key(script::now(), 'k');  // after the last key test, for the key wait
            std::string answer = number == c.flooded_line ? std::string(300, 'x') : "\x11";
            script::receive(0, answer, script::now() + 3000);
        });
        EXPECT_EQ(transfer_file(c.file), 255) << c.name;
        EXPECT_EQ(script::sent(0), c.sent) << c.name;
        std::string stop = " ERROR \nQ_VANTO:\t" + c.message + "\nPress any KEY\n";
        EXPECT_EQ(console_end(stop), stop) << c.name;
        EXPECT_EQ(port_open.load(), 0) << c.name;
    }
}

TEST_F(transfer, WordNumbersCountPast32767)
{
    std::string file = "F\n";
    for (int i = 0; i < 32768; ++i)
        file += "x\n";
    // A NUL word after 32768 'x' words is word 32769, which does not fit in 16 signed bits.
    file += std::string(1, '\0') + "\n";
    device_set = true;
    script::on_line(0, [](const std::string&, int number) {
        if (number == 32769)
            script::press_key(script::now(), 'k');  // after the last key test, for the key wait
        script::receive(0, "\x11", script::now() + 1000);
    });
    EXPECT_EQ(transfer_file(file), 255);
    std::string stop = "\nQ_VANTO:\tBad character in word, number : 32769\nPress any KEY\n";
    EXPECT_EQ(console_end(stop), stop);
}

TEST_F(transfer, UnavailablePortStopsAtOnceWithItsReasonAndNothingIsSent)
{
    script::make_unavailable(1, "/dev/ttyUSB1: Permission denied");
    script::press_key(1, 'k');  // for the key wait after the report
    // "/2" selects COM2, scripted as port 1; its reason comes back through the report.
    EXPECT_EQ(transfer_file("F\n:01\n", {"/2"}), 255);
    EXPECT_EQ(script::sent(1), "");
    EXPECT_EQ(progress(),
              "000001\b\b\b\b\b\b ERROR "
              "\nQ_VANTO:\tCOM2 not available : /dev/ttyUSB1: Permission denied\nPress any KEY\n");
    // The stop comes at once, not after a reply timeout of about 2.5 s.
    EXPECT_LT(script::now(), 100000u) << "no reply timeout first";
    EXPECT_EQ(port_open.load(), 0);
    EXPECT_EQ(get_vector(COM2_VECTOR), BIOS_DEFAULT_HANDLER);
}

TEST_F(transfer, EndedInputEndsOnlyTheKeyWaitsThatCouldNeverEnd)
{
    script::end_input();
    // With input ended, the summary's key wait can never end, so the run exits with 255 before
    // touching any port.
    EXPECT_EQ(run({file_with("F\n:01\n")}), 255) << "at the summary";
    EXPECT_EQ(script::console().substr(script::console().size() - 24), "\nQ_VANTO : end of input\n");
    EXPECT_TRUE(model_io_log().empty());

    script::reset();
    device_set = true;
    script::end_input();  // after the go-ahead; the device stays silent
    // With input ended, the key wait after the timeout report ends at once.
    EXPECT_EQ(transfer_file("F\n:01\n"), 255) << "at the stop";
    EXPECT_EQ(progress(), "000001\b\b\b\b\b\b ERROR \nQ_VANTO:\tCheck your System : 8\nPress any KEY\n");

    script::reset();
    device_set = false;
    script::end_input();
    // The key checks during the run only look for a key, so ended input does not stop the run.
    EXPECT_EQ(transfer_file("F\n:01\n:02\n"), 0) << "during the run, no key";
    EXPECT_EQ(script::sent(0), "F\r:01\r:02\r");
}

TEST_F(transfer, RunsAtTheWireRateOfTheLine)
{
    // 100 records of 44 characters + CR and a DC1 each, at 9600 baud.
    std::string file = "F\n";
    for (int i = 0; i < 100; ++i)
        file += ":10000000000102030405060708090A0B0C0D0E0F78\n";
    // Each record is 43 characters plus a CR; with "F\r" and one DC1 for each of the 101 lines,
    // that is 4503 characters of 10 bits at 9600 baud, about 4.69 s.
    uint64_t wire_us = (2 + 100 * 44 + 101) * 10 * 1000000ull / 9600;
    EXPECT_EQ(transfer_file(file), 0);
    // 101 × 3000 µs adds the device's answer delay to each of the 101 lines.
    EXPECT_LT(script::now(), wire_us * 12 / 10 + 101 * 3000) << "no more than a tick's slack a character";
}

}  // namespace
