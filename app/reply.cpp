// The device's answer to each line, and the way every failure ends the run
// once the port is open: a message, the port closed, a key, exit code 255.
#include "app.h"
#include "pc/control_characters.h"
#include "pc/pc.h"

uint8_t reply_buffer[REPLY_BUFFER_SIZE];
com_status run_status;

namespace {

constexpr uint8_t REFUSAL_MARK = '@';
constexpr int16_t REPLY_LIMIT = 255;
constexpr int16_t MISS_LIMIT = 5000;

// The device's text as the console shows it: bytes outside printable ASCII
// as \xHH, so that nothing the device sends can steer the terminal.
char shown_reply[REPLY_BUFFER_SIZE * 4];

const char* printable(const uint8_t* text)
{
    static const char digits[] = "0123456789ABCDEF";
    char* out = shown_reply;
    for (; *text != 0; ++text) {
        if (*text >= 0x20 && *text <= 0x7E) {
            *out++ = static_cast<char>(*text);
        } else {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = digits[*text >> 4];
            *out++ = digits[*text & 0x0F];
        }
    }
    *out = 0;
    return shown_reply;
}

// The head of every failure after the open: " ERROR " over the progress field.
void show_error()
{
    print("\b\b\b\b\b\b");
    print(" ERROR ");
}

}  // namespace

// Every failure after the open: " ERROR ", the message with its value, the
// port closed, then the key.
void stop_run(const char* message, int32_t value)
{
    show_error();
    print(message, value);
    com_close();
    stop_with_key();
}

// The line behind the port cannot be used: the same stop, with the reason.
void stop_port_unavailable(int16_t port_index, const char* reason)
{
    show_error();
    print("\nQ_VANTO:\tCOM%d not available : %s\n", port_index + 1, reason);
    com_close();
    stop_with_key();
}

// An answer is DC1, or text up to its CR. LF, which a device may send
// behind the CR, is passed over as DC3 is, so it cannot lead the next answer.
void await_reply()
{
    int16_t stored = 0;
    int16_t misses = 0;
    uint8_t last = 0;  // no character yet: matches none of DC1, DC3, CR
    do {
        com_getc(&last, &run_status);
        if (run_status == COM_OK && last != DC3 && last != LF) {
            reply_buffer[stored++] = last;
        } else {
            ++misses;
            wait_ticks(1);
        }
        if (last == DC1)
            return;
    } while (stored < REPLY_LIMIT && last != CR && run_status != COM_OVERFLOW && misses < MISS_LIMIT);

    if (misses >= MISS_LIMIT)
        run_status = COM_TIMEOUT;
    if (stored >= 1 && reply_buffer[0] == REFUSAL_MARK) {
        reply_buffer[stored - 1] = 0;
        print("\n\nQ_VANTO :\tKOVA error =>\t[ %s ]\n", printable(reply_buffer));
        com_close();
        stop_with_key();
    }
    // Its CR, still to come, would be taken for the next line's answer.
    if (stored == REPLY_LIMIT && last != CR)
        stop_run("\nQ_VANTO:\tAnswer over 255 characters : %d\n", word_number);
}

void report_error()
{
    const char* message = run_status == COM_OVERFLOW   ? "\nQ_VANTO:\tBuffer overflow   : %d\n"
                          : run_status == COM_TIMEOUT  ? "\nQ_VANTO:\tCheck your System : %d\n"
                          : run_status == COM_NOT_OPEN ? "\nQ_VANTO:\tPort not initialize : %d\n"
                                                       : "\nQ_VANTO:\tTransfer error : %d\n";
    stop_run(message, run_status);
}

void stop_with_key()
{
    print("Press any KEY\n");
    while (key_ready() == 0)
        if (input_ended())
            exit_process(-1);  // no key can come: the same end without it
    read_key();
    exit_process(-1);
}
