// The device's answers as the reply wait judges them, and the error stop.
#include "machine_fixture.h"

namespace {

// Fixture for await_reply: each test feeds the device's answer into COM1's receive ring, runs the
// wait and reads back the status it left in run_status, plus the time it took on the scripted
// clock.
class reply_wait : public machine_test {
protected:
    // Every test starts from the same state, so one test's ring contents, port state or queued key
    // cannot reach the next.
    void SetUp() override { fresh_open_port(); }

    // A fresh machine with COM1 open and a key for the key wait of a stop.
    void fresh_open_port()
    {
        fresh_machine();
        open_com1();
        // Stops print "Press any KEY" and then wait for a key; this queued space is the key that
        // ends that wait.
        script::press_key(0, ' ');
    }

    // The answer arrives now (spacing_us apart); the wait's end and its time.
    com_status wait_for(const std::string& answer, uint64_t spacing_us = 0)
    {
        // Spacing 0 schedules the whole answer at once; a nonzero spacing_us puts that many
        // microseconds between characters, so later ones arrive during the wait.
        script::receive(0, answer, script::now(), spacing_us);
        // Lets the characters due now reach the ring before start is taken, so elapsed() measures
        // only the wait.
        let_time_pass(1);
        start = script::now();
        // Marks that no status has been stored yet; whatever await_reply writes is what the caller
        // gets back.
        run_status = -1;
        await_reply();
        return run_status;
    }

    // Microseconds on the scripted clock since the wait began; a tick is 500 of them in these
    // tests, so 5000 ticks are 2,500,000.
    uint64_t elapsed() const { return script::now() - start; }

    uint64_t start = 0;
};

TEST_F(reply_wait, Dc1OrCrEndsTheWaitAndWhatFollowsStaysInTheRing)
{
    struct {
        const char* name;
        std::string answer;
        std::string left;  // still in the ring for the next wait
        // Each DC3 or LF the wait passes over costs one 500 µs tick, e.g. "\x13\x13\x11" takes
        // 1000 µs before the DC1 ends it.
        uint64_t ticks;    // misses, each one tick
    } cases[] = {
        {"dc1 alone", "\x11", "", 0},
        {"text then dc1", "OK\x11rest", "rest", 0},
        {"refusal text before dc1 is not judged", "@bad\x11", "", 0},
        {"dc3 then dc1", "\x13\x13\x11", "", 2},
        {"text line", "READY\r", "", 0},
        {"cr ends it, more stays", "A\rB", "B", 0},
        {"cr as the 255th character", std::string(254, 'a') + "\r", "", 0},
        {"lf before the text", "\n\nOK\r", "", 2},
    };
    for (const auto& c : cases) {
        fresh_open_port();
        EXPECT_EQ(wait_for(c.answer), COM_OK) << c.name;
        // The wait takes characters only up to the DC1 or CR that ends it, so the ring holds
        // exactly the rest, e.g. "A\rB" leaves one character.
        EXPECT_EQ(rx_count.load(), static_cast<int16_t>(c.left.size())) << c.name;
        EXPECT_EQ(elapsed(), c.ticks * 500) << c.name << ": a waiting character is taken without a tick";
    }
}

TEST_F(reply_wait, AnswerOf255CharactersWithoutCrStopsNamingTheWord)
{
    // Taken as an answer, it would leave its CR to answer the next line.
    word_number = 70000;
    // 255 characters with no CR fill the answer limit, so the stop names the current word; 70000
    // is printed whole, not cut to 16 bits.
    EXPECT_EQ(exit_code_of([&] { wait_for(std::string(255, 'a') + "\r"); }), 255);
    EXPECT_EQ(script::console(),
              "\b\b\b\b\b\b ERROR \nQ_VANTO:\tAnswer over 255 characters : 70000\n"
              "Press any KEY\n");
    // A stop closes the port and puts the BIOS default handler back on COM1's vector.
    EXPECT_EQ(port_open.load(), 0);
    EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER);
}

TEST_F(reply_wait, AnswersEndingInCrLfStayInStep)
{
    EXPECT_EQ(wait_for("OK\r\n"), COM_OK);
    // The LF left behind by "OK\r\n" is passed over as a miss at the start of this wait, so the
    // second answer is judged from its '@' and refused.
    EXPECT_EQ(exit_code_of([&] { wait_for("@BAD RECORD\r\n"); }), 255);
    EXPECT_EQ(script::console(), "\n\nQ_VANTO :\tKOVA error =>\t[ @BAD RECORD ]\nPress any KEY\n");
}

TEST_F(reply_wait, SilenceTimesOutAfter5000Ticks)
{
    EXPECT_EQ(wait_for(""), COM_TIMEOUT);
    // 5000 misses of 500 µs each give 2.5 s; the upper bound allows 100 ms of slack.
    EXPECT_GE(elapsed(), 2500000u);
    EXPECT_LT(elapsed(), 2600000u);
}

TEST_F(reply_wait, MissesCountOverTheWholeAnswer)
{
    // A character every second: each gap is 2000 misses, so the third gap
    // ends the wait although characters keep coming.
    EXPECT_EQ(wait_for("abcdef", 1000000), COM_TIMEOUT);
    // Timing out before 2.6 s shows that the characters at 1 s and 2 s did not restart the miss
    // count.
    EXPECT_LT(elapsed(), 2600000u);
}

TEST_F(reply_wait, Dc3AndLfCountAsMisses)
{
    for (uint8_t ignored : {DC3, LF}) {
        fresh_open_port();
        // 5000 ignored characters reach the 5000-miss limit on their own, although the line is
        // never silent.
        EXPECT_EQ(wait_for(std::string(5000, char(ignored)), 600), COM_TIMEOUT) << int(ignored);
        fresh_open_port();
        // At 600 µs apart, longer than a 500 µs tick, one poll between each pair of arrivals finds
        // the ring empty, and that poll counts as a miss too.
        EXPECT_EQ(wait_for(std::string(2500, char(ignored)), 600), COM_TIMEOUT) << int(ignored);
        EXPECT_LT(elapsed(), 2600000u) << int(ignored) << ": 2500 of them and 2500 empty polls";
    }
}

TEST_F(reply_wait, OverflowEndsTheWaitWithOrWithoutDc1)
{
    std::string flood(1001, 'x');
    EXPECT_EQ(wait_for(flood), COM_OVERFLOW);
    fresh_open_port();
    // A 1001st character replaces the oldest slot and is read first, so the wait meets the DC1 on
    // its first take; rx_count falls from 1000 to 999, and the status still reports the overflow.
    flood[1000] = DC1;  // the 1001st, delivered first after the overflow
    EXPECT_EQ(wait_for(flood), COM_OVERFLOW);
    EXPECT_EQ(rx_count.load(), 999) << "the wait returned at the DC1";
}

TEST_F(reply_wait, RefusalShowsTheDevicesTextClosesThePortAndWaitsForAKey)
{
    // Printed after the device's text only when the refusal is ended by the timeout instead of a
    // CR.
    const std::string timed_out = "Q_VANTO:\tAnswer ended by timeout, word : 3\n";
    // An answer starting with '@' is a refusal; in the last case 0xC0 and 0x8D lose bit 7 and
    // become '@' and CR, so "NO" is shown and the CR ends the answer.
    struct {
        const char* name;
        std::string answer;
        std::string shown;
        std::string then;  // what follows the device's text
    } cases[] = {
        {"text line", "@E42 bad record\r", "@E42 bad record", ""},
        {"at sign alone", "@\r", "@", ""},
        {"ended by the timeout, shown whole", "@ERR42", "@ERR42", timed_out},
        {"cut at 255, shown whole", "@" + std::string(254, 'z') + "\r", "@" + std::string(254, 'z'), ""},
        {"control and zero bytes shown as hex", "@\x1b[2J\x7f" + std::string(1, '\0') + "ok\r", "@\\x1B[2J\\x7F\\x00ok",
         ""},
        {"bit 7 cleared on a 7-bit line", "\xC0NO\x8D", "@NO", ""},
    };
    for (const auto& c : cases) {
        fresh_open_port();
        // Appears only in the timeout line of the third case.
        word_number = 3;
        EXPECT_EQ(exit_code_of([&] { wait_for(c.answer); }), 255) << c.name;
        EXPECT_EQ(script::console(), "\n\nQ_VANTO :\tKOVA error =>\t[ " + c.shown + " ]\n" + c.then + "Press any KEY\n")
            << c.name;
        EXPECT_EQ(port_open.load(), 0) << c.name;
        EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER) << c.name;
    }
}

TEST_F(reply_wait, RefusalCutByOverflowIsStillShownAsTheDevicesText)
{
    script::receive(0, "@ERR", script::now(), 100);
    // The 1001 'y's come 1000 µs later and overflow the 1000-slot ring; what is shown is still the
    // refusal text gathered before them.
    script::receive(0, std::string(1001, 'y'), script::now() + 1000);
    EXPECT_EQ(exit_code_of([&] { wait_for(""); }), 255);
    EXPECT_EQ(script::console(), "\n\nQ_VANTO :\tKOVA error =>\t[ @ERR ]\nPress any KEY\n");
}

TEST_F(reply_wait, ErrorReportNamesEachStatus)
{
    struct {
        com_status status;
        const char* message;
    } cases[] = {
        {COM_OVERFLOW, "\nQ_VANTO:\tBuffer overflow   : 7\n"},
        {COM_TIMEOUT, "\nQ_VANTO:\tCheck your System : 8\n"},
        {COM_NOT_OPEN, "\nQ_VANTO:\tPort not initialize : 10\n"},
        {COM_NO_DATA, "\nQ_VANTO:\tTransfer error : 6\n"},
        {-2, "\nQ_VANTO:\tTransfer error : -2\n"},
    };
    for (const auto& c : cases) {
        fresh_open_port();
        // report_error reads the status from run_status; a status it does not name, such as -2,
        // falls into "Transfer error" with the number printed.
        run_status = c.status;
        EXPECT_EQ(exit_code_of([] { report_error(); }), 255);
        EXPECT_EQ(script::console(), std::string("\b\b\b\b\b\b ERROR ") + c.message + "Press any KEY\n");
        EXPECT_EQ(port_open.load(), 0);
    }
}

}  // namespace
