// Before the port opens: settings, the dialogue, the first line, the summary.
#include "machine_fixture.h"

namespace {

// Every run here declines at the summary, so only the preparation stage is exercised.
class preparation : public machine_test {
protected:
    // Runs to the summary and declines there; the console output.
    std::string declined_run(const std::vector<std::string>& arguments)
    {
        // 'E' at the summary prompt declines; the run exits 0 without opening the port.
        script::press_key(0, 'E');
        EXPECT_EQ(run(arguments), 0);
        EXPECT_TRUE(model_io_log().empty()) << "the port is never touched before the go-ahead";
        return script::console();
    }

    static size_t count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        // The search restarts one past each hit, so overlapping occurrences are counted too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

// The defaults are AT timing, COM-1, 7 data bits, 1 stop bit, even parity and 9600 baud. The
// function name is the first line with its CR LF removed.
TEST_F(preparation, SummaryShowsTheDefaultSettingsFileAndFunction)
{
    std::string file = file_with("MOTOR_V3\r\n:10000000\r\n");
    EXPECT_EQ(declined_run({file}),
              "\x1b[2J"
              "\n\tQ_VANTO\t:\tVersion 2.0"
              "\n\n AT COM-1 selected with parameters:\n"
              "\t\tData:\t7 bits\n"
              "\t\tStop:\t1 bits\n"
              "\t\tParity:\teven\n"
              "\t\tRate:\t9600 baud\n"
              "\n\n Q_VANTO:\tTransfer file : [ " +
                  file +
                  " ] ----> KOVA\n"
                  "\n Q_VANTO:\tFunction name : [ MOTOR_V3 ]\n\n"
                  "\n Press [E,e] for Exit else continue\n");
}

// "/2" alone selects COM-2. In "/x/1", /x selects XT timing and /1 selects COM-1.
TEST_F(preparation, PortSwitchAndTimingShowInTheSummary)
{
    std::string file = file_with("F\n");
    EXPECT_NE(declined_run({file, "/2"}).find("\n\n AT COM-2 selected"), std::string::npos);
    script::reset();
    EXPECT_NE(declined_run({file, "/x/1"}).find("\n\n XT COM-1 selected"), std::string::npos);
}

TEST_F(preparation, DialogueDecidesPortParityAndRate)
{
    std::string file = file_with("F\n");
    // Port 2, parity 0 (none), rate 1200. The dialogue opens on a cleared screen, and the summary
    // clears the screen again right after the rate prompt.
    script::set_stdin("2\n0\n1200\n");
    std::string out = declined_run({file, "/t/1"});
    EXPECT_EQ(out.substr(0, 4), "\x1b[2J");
    std::string after_dialogue =
        "\nQ_VANTO : enter baudrate [300...9600]: \x1b[2J"
        "\n\tQ_VANTO\t:\tVersion 2.0"
        "\n\n AT COM-2 selected with parameters:\n"
        "\t\tData:\t7 bits\n"
        "\t\tStop:\t1 bits\n"
        "\t\tParity:\tnone\n"
        "\t\tRate:\t1200 baud\n";
    EXPECT_NE(out.find(after_dialogue), std::string::npos) << out;
}

TEST_F(preparation, DialogueAsksAgainUntilAnAcceptedAnswer)
{
    std::string file = file_with("F\n");
    const char parity_prompt[] = "\nQ_VANTO :\t0 = NO\n\t\t1 = EVEN\n\t\t2 = ODD PARITY\n\t\tenter parity [0,1,2]: ";
    struct {
        const char* name;
        const char* input;
        size_t port_prompts, parity_prompts, rate_prompts;
        const char* shown;
    } cases[] = {
        {"values outside", "0\n3\n1\n3\n-1\n2\n110\n150\n4800\n", 3, 3, 3, "COM-1"},
        {"not a number, rest of the line dropped", "x 2\n+2\n  1 \n9600abc\n300\n", 2, 1, 1, "COM-2"},
        {"answers on one line", "1 1 2400\n", 1, 1, 1, "COM-1"},
        {"huge number", "99999999999\n1\n0\n600\n", 2, 1, 1, "COM-1"},
    };
    // Port 0 and 3, parity 3 and -1, and rates 110 and 150 are refused, so each earns one more
    // prompt. For "x 2" the rest of the line goes too, so the 2 is never read, while "+2" is taken
    // as 2. Three answers on one line need one prompt each. The huge number is refused like any
    // value outside the range.
    for (const auto& c : cases) {
        script::reset();
        script::set_stdin(c.input);
        std::string out = declined_run({file, "/t"});
        EXPECT_EQ(count(out, "\nQ_VANTO : enter # of COM [1,2]: "), c.port_prompts) << c.name;
        EXPECT_EQ(count(out, parity_prompt), c.parity_prompts) << c.name;
        EXPECT_EQ(count(out, "\nQ_VANTO : enter baudrate [300...9600]: "), c.rate_prompts) << c.name;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.name;
    }
}

TEST_F(preparation, EndOfInputInTheDialogueEndsTheProcess)
{
    std::string file = file_with("F\n");
    // "abc" is refused at the rate prompt and input then runs out: exit 255, the last console line
    // says so, and the port is untouched.
    script::set_stdin("2\n1\nabc\n");
    EXPECT_EQ(run({file, "/t"}), 255);
    const std::string& out = script::console();
    EXPECT_EQ(out.substr(out.size() - 24), "\nQ_VANTO : end of input\n");
    EXPECT_TRUE(model_io_log().empty());
}

// read_first_line returns 1 or 0, and the buffer holds what was read before it stopped. 254
// characters fit while 255 fail, and dropped CRs are not counted. A CR before anything but LF or
// NUL, a Ctrl-Z, a byte above 7 bits, or the end of the file all fail.
TEST_F(preparation, FirstLineEndsAtLfOrNulAndFailsOtherwise)
{
    struct {
        const char* name;
        std::string content;
        int16_t result;
        std::string line;
    } cases[] = {
        {"line feed", "FUNC\nrest", 1, "FUNC"},
        {"cr lf reads as one line feed", "FUNC\r\n", 1, "FUNC"},
        {"crs before the line feed are dropped", "FUNC\r\r\r\n", 1, "FUNC"},
        {"crs before a zero byte are dropped", std::string("AB\r\0CD\n", 7), 1, "AB"},
        {"cr inside the line", "A\rB\n", 0, "A"},
        {"cr first", "\rB\n", 0, ""},
        {"empty line", "\n", 1, ""},
        {"zero byte ends it", std::string("AB\0CD\n", 6), 1, "AB"},
        {"254 characters", std::string(254, 'a') + "\n", 1, std::string(254, 'a')},
        {"dropped crs do not count", std::string(254, 'a') + "\r\r\n", 1, std::string(254, 'a')},
        {"255 characters", std::string(255, 'a') + "\n", 0, std::string(255, 'a')},
        {"256th not a line feed", std::string(300, 'a'), 0, std::string(255, 'a')},
        {"no line end", "FUNC", 0, "FUNC"},
        {"empty file", "", 0, ""},
        {"ctrl-z before the line end", "FU\x1aNC\n", 0, "FU"},
        {"accented letter", "F\xe9\n", 0, "F"},
    };
    for (const auto& c : cases) {
        text_stream stream;
        ASSERT_TRUE(text_open(&stream, file_with(c.content).c_str()));
        char buffer[LINE_BUFFER_SIZE];
        // Prefilling with 'x' makes a missing terminator show up as trailing x's in the compared
        // string.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(read_first_line(&stream, buffer), c.result) << c.name;
        EXPECT_EQ(std::string(buffer), c.line) << c.name;
    }
}

TEST_F(preparation, ReadErrorIsNeverTakenForTheEndOfTheFile)
{
    text_stream stream;
    // A folder opens but cannot be read. The reader must report WORD_READ_ERROR, not an empty
    // file, and a run on it exits 255 with the read error.
    ASSERT_TRUE(text_open(&stream, ::testing::TempDir().c_str()));  // a folder opens, but reads fail
    char buffer[LINE_BUFFER_SIZE];
    EXPECT_EQ(read_word(&stream, buffer, sizeof buffer), WORD_READ_ERROR);
    EXPECT_EQ(run({::testing::TempDir()}), 255);
    EXPECT_EQ(script::console(), "\x1b[2JQ_VANTO : \tFile read error\n");
}

// A 255-character first line is too long, so the run stops with the same read error and never
// shows the summary.
TEST_F(preparation, UnreadableFirstLineStopsBeforeTheSummary)
{
    std::string file = file_with(std::string(255, 'a') + "\n");
    EXPECT_EQ(run({file}), 255);
    EXPECT_EQ(script::console(), "\x1b[2JQ_VANTO : \tFile read error\n");
}

// A first line that is a record, starting with ':', gives a blank function name.
TEST_F(preparation, RecordAsFirstLineShowsABlankFunctionName)
{
    std::string file = file_with(":0400000001020304F2\n");
    EXPECT_NE(declined_run({file}).find("Function name : [   ]"), std::string::npos);
}

// 'E' and 'e' decline without touching the port. Any other key, ESC and the NUL of an extended key
// included, goes ahead and sends the file.
TEST_F(preparation, OnlyEAndeDecline)
{
    const std::vector<std::string> arguments = {file_with("F\n")};
    for (uint8_t key : {uint8_t{'E'}, uint8_t{'e'}}) {
        script::reset();
        script::press_key(0, key);
        EXPECT_EQ(run(arguments), 0);
        EXPECT_TRUE(model_io_log().empty()) << key;
    }
    for (uint8_t key : {uint8_t{'x'}, uint8_t{'\r'}, uint8_t{0x1B}, uint8_t{0x00}}) {
        script::reset();
        // The device answers each line with DC1 after 3000 µs, so the go-ahead runs end with exit
        // 0 after sending "F\r".
        script::answer_every_line(0, "\x11", 3000);
        script::press_key(0, key);
        script::press_key(0, 'N');  // the second code of an extended key, or stands for one
        EXPECT_EQ(run(arguments), 0) << int(key);
        EXPECT_EQ(script::sent(0), "F\r") << int(key) << ": the go-ahead opens the port and sends";
    }
}

}  // namespace
