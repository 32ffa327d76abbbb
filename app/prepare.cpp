// Before the port opens: line settings, the file's first line, the summary
// and the operator's go-ahead.
#include "app.h"
#include "pc/pc.h"

// Filled by setup_settings before the first line is read, and read by run_transfer when it opens
// the port.
line_settings current_settings;

namespace {

constexpr int32_t NOT_A_NUMBER = -100000;  // matches no accepted answer
constexpr int32_t NUMBER_LIMIT = 99999;    // larger answers are held here, still refused

bool is_digit(int16_t c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void end_of_input()
{
    print("\nQ_VANTO : end of input\n");
    exit_process(-1);
}

// One decimal answer from standard input. Text that is not a number is
// dropped up to the end of its line, so the question is simply asked again.
int32_t read_answer()
{
    int16_t c = console_getchar();
    while (is_white_space(c))
        c = console_getchar();
    // At the end of input each question would loop forever, so the process ends instead.
    if (c < 0)
        end_of_input();
    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = console_getchar();
    if (!is_digit(c)) {
        while (c >= 0 && c != '\n')
            c = console_getchar();
        return NOT_A_NUMBER;
    }
    int32_t value = 0;
    // Digits stop adding once value reaches NUMBER_LIMIT but are still read, so the int32_t never
    // overflows: "1234567" stops at 123456, which no question accepts.
    for (; is_digit(c); c = console_getchar())
        if (value < NUMBER_LIMIT)
            value = value * 10 + (c - '0');
    // The character behind the digits, often the newline, has been read and is dropped.
    return negative ? -value : value;
}

bool is_offered_rate(int32_t rate)
{
    return rate == 300 || rate == 600 || rate == 1200 || rate == 2400 || rate == 4800 || rate == 9600;
}

void run_dialogue()
{
    int32_t answer;
    do {
        print("\nQ_VANTO : enter # of COM [1,2]: ");
        answer = read_answer();
    } while (answer != 1 && answer != 2);
    // Answers 1 and 2 become port indexes 0 and 1; data and stop bits are never asked and come
    // from default_settings.
    current_settings.port_index = static_cast<int16_t>(answer - 1);
    current_settings.data_bits = default_settings.data_bits;

    do {
        print("\nQ_VANTO :\t0 = NO");
        print("\n\t\t1 = EVEN");
        print("\n\t\t2 = ODD PARITY");
        print("\n\t\tenter parity [0,1,2]: ");
        answer = read_answer();
    } while (answer < 0 || answer > 2);
    current_settings.parity = static_cast<int16_t>(answer);
    current_settings.stop_bits = default_settings.stop_bits;

    do {
        print("\nQ_VANTO : enter baudrate [300...9600]: ");
        answer = read_answer();
    } while (!is_offered_rate(answer));
    current_settings.rate = static_cast<int16_t>(answer);

    print("\x1b[2J");
}

}  // namespace

void setup_settings(int16_t ask)
{
    // With the dialogue, port_switch plays no part; without it only /2 changes the port, since /1
    // sets the default index 0.
    if (ask != 0) {
        run_dialogue();
        return;
    }
    current_settings = default_settings;
    if (port_switch != 0)
        current_settings.port_index = port_switch;
}

int16_t confirm_settings()
{
    print("\n\tQ_VANTO\t:\tVersion 2.0");
    print("\n\n %s COM-%d selected with parameters:\n", at_timing != 0 ? "AT" : "XT", current_settings.port_index + 1);
    print("\t\tData:\t%d bits\n", current_settings.data_bits);
    print("\t\tStop:\t%d bits\n", current_settings.stop_bits);
    print("\t\tParity:\t%s\n", current_settings.parity == 0 ? "none" : current_settings.parity == 1 ? "even" : "odd");
    print("\t\tRate:\t%d baud\n", current_settings.rate);
    const char* device = port_device_name(static_cast<uint16_t>(current_settings.port_index));
    if (device != nullptr)
        print("\t\tDevice:\t%s\n", device);
    print("\n\n Q_VANTO:\tTransfer file : [ %s ] ----> KOVA\n", file_name);
    // This needs line_buffer to hold the first line, so it runs after take_first_line; a line
    // beginning with ':' is shown as a blank name.
    print("\n Q_VANTO:\tFunction name : [ %s ]\n\n", line_buffer[0] == ':' ? " " : line_buffer);
    print("\n Press [E,e] for Exit else continue\n");
    // The wait polls; input_ended stops the process when no key can ever come. Any key but E or e
    // goes on.
    while (key_ready() == 0)
        if (input_ended())
            end_of_input();
    uint8_t key = read_key();
    return key == 'E' || key == 'e' ? 1 : 0;
}

void prepare_run(int16_t ask)
{
    setup_settings(ask);
    // The settings are chosen before the first line is checked, and a bad line ends the run with
    // -1 before any port is open.
    first_line_result first = take_first_line(&download_file, line_buffer);
    if (first != FIRST_LINE_READ) {
        print("Q_VANTO : \tFile read error\n");
        first_line_problem p = first_line_problem_of(first, &download_file, line_buffer);
        tell_reason("File read error: %s:1:%u: %s", file_name, static_cast<unsigned>(p.column), p.why);
        exit_process(-1);
    }
    if (confirm_settings() == 1)
        exit_process(0);
}
