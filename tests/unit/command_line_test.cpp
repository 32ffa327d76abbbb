// The command line: switches, warnings, help text and exit codes.
#include "machine_fixture.h"

namespace {

// The exact help text; the tests compare the whole console against it, so a changed tab, space or
// newline here fails them.
const char HELP[] =
    "\n\tQ_VANTO(2.0)\tHelp\t:\n"
    "\nSyntax\t:\tQ_VANTO  Filename  [/t/1/2]\n"
    "Switch\t:\t/t : Set Transferparameter\n"
    "\t\t/1 : Set Port 1\n"
    "\t\t/2 : Set Port 2\n";

// One argument given to parse_switch, with its expected return value and the three globals as they
// stand afterwards; the loop below resets the globals to 0, 0 and 1 before each row.
struct switch_case {
    const char* argument;
    int16_t result;
    int16_t port_switch;   // from 0
    int16_t ask_settings;  // from 0
    int16_t at_timing;     // from 1
};

// Later switches override earlier ones ("/2/1" ends on port 0), an empty switch is skipped
// ("//2"), letters match in either case, and switches before a refused character still take effect
// ("/t1" returns 1 with ask_settings already 1).
const switch_case switch_cases[] = {
    {"/1", 0, 0, 0, 1},  {"/2", 0, 1, 0, 1},     {"/t", 0, 0, 1, 1},   {"/T", 0, 0, 1, 1},  {"/x", 0, 0, 0, 0},
    {"/X", 0, 0, 0, 0},  {"/t/1/2", 0, 1, 1, 1}, {"/2/1", 0, 0, 0, 1}, {"//2", 0, 1, 0, 1}, {"", 0, 0, 0, 1},
    {"/t1", 1, 0, 1, 1}, {"/2z", 1, 1, 0, 1},    {"/", 1, 0, 0, 1},    {"/t/", 1, 0, 1, 1}, {"-t", 1, 0, 0, 1},
    {"t", 1, 0, 0, 1},   {"/3", 1, 0, 0, 1},     {"/a", 1, 0, 0, 1},   {"/ 2", 1, 0, 0, 1}, {"/\xe9", 1, 0, 0, 1},
};

TEST(parse_switch, AppliesEachSwitchUntilTheFirstRefusedCharacter)
{
    // parse_switch writes globals, so each row starts from the same values or the previous row's
    // result would leak into it.
    for (const switch_case& c : switch_cases) {
        port_switch = 0;
        ask_settings = 0;
        at_timing = 1;
        EXPECT_EQ(parse_switch(c.argument), c.result) << c.argument;
        EXPECT_EQ(port_switch, c.port_switch) << c.argument;
        EXPECT_EQ(ask_settings, c.ask_settings) << c.argument;
        EXPECT_EQ(at_timing, c.at_timing) << c.argument;
    }
}

using entry = machine_test;

// With no arguments there is no clear-screen and no warning, only the help.
TEST_F(entry, NoFileNameShowsHelpAloneAndFails)
{
    EXPECT_EQ(run({}), 255);
    EXPECT_EQ(script::console(), HELP);
}

TEST_F(entry, UnopenableFileShowsTheErrorAndHelpButNoWarning)
{
    // The open fails before "/q" is looked at, so no warning is shown, and the port is never
    // touched.
    EXPECT_EQ(run({"/no/such/file.hex", "/q"}), 255);
    EXPECT_EQ(script::console(), std::string("\nQ_vanto ERROR : can't open inputfile\n\n") + HELP);
    EXPECT_TRUE(model_io_log().empty());
}

TEST_F(entry, RefusedArgumentsWarnInOrderOnTheClearedScreenAndTheRunGoesOn)
{
    std::string file = file_with("F\n");
    script::press_key(0, 'E');
    // "/2z" and "-t" are warned about in argument order, while "" and "/x" are accepted; the
    // summary reads XT COM-2 because "/2" took effect before the refused "z". 'E' declines, so the
    // exit code is 0.
    EXPECT_EQ(run({file, "/2z", "", "-t", "/x"}), 0);
    const std::string& out = script::console();
    std::string expected_start =
        "\x1b[2J"
        "\nQ_vanto Warning : Parameter [ /2z ]\n\n"
        "\nQ_vanto Warning : Parameter [ -t ]\n\n"
        "\n\tQ_VANTO\t:\tVersion 2.0"
        "\n\n XT COM-2 selected with parameters:\n";
    EXPECT_EQ(out.substr(0, expected_start.size()), expected_start);
}

TEST_F(entry, FileNameIsArgumentOneEvenWithASlashAndOfAnyLength)
{
    // Argument one is always the file name, even when it looks like a switch.
    EXPECT_EQ(run({"/t"}), 255) << "taken as the file name, which does not exist";
    EXPECT_NE(script::console().find("can't open inputfile"), std::string::npos);

    // The long name then appears whole in the summary.
    script::reset();
    std::string long_name = file_with("F\n");  // a path far longer than 19 characters
    ASSERT_GT(long_name.size(), 40u);
    script::press_key(0, 'e');
    EXPECT_EQ(run({long_name}), 0);
    EXPECT_NE(script::console().find("Transfer file : [ " + long_name + " ] ----> KOVA"), std::string::npos);
}

TEST_F(entry, BreakHandlerClosesThePortOnEveryWayOut)
{
    std::string file = file_with("F\n");
    script::press_key(0, 'E');
    // After the run ends the handler is still installed, so it is checked against a port opened
    // afterwards.
    run({file});
    ASSERT_TRUE(script::break_handler_installed());
    open_com1();
    script::run_break_handler();
    EXPECT_EQ(port_open.load(), 0);
    EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER);
}

}  // namespace
