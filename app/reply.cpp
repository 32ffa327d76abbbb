// The device's answer to each line, and the way every failure ends the run
// once the port is open: a message, the port closed, a key, exit code 255.
#include "app.h"
#include "pc/control_characters.h"
#include "pc/pc.h"
#include "pc/shown_text.h"

uint8_t reply_buffer[REPLY_BUFFER_SIZE];
com_status run_status;
int16_t slowest_answer;

namespace {

constexpr uint8_t REFUSAL_MARK = '@';
constexpr int16_t REPLY_LIMIT = 255;
constexpr int16_t MISS_LIMIT = 5000;
// After the last answer: four times the slowest answer's misses, at least a
// tenth of a second with AT timing, at most the timeout.
constexpr int16_t LISTEN_FACTOR = 4;
constexpr int16_t LISTEN_MINIMUM = 200;

// The device's text as the console shows it (pc/shown_text.h).
char shown_reply[REPLY_BUFFER_SIZE * SHOWN_BYTE_LENGTH];

const char* printable(const uint8_t* text, int16_t length)
{
    char* out = shown_reply;
    for (const uint8_t* end = text + length; text != end; ++text)
        out += show_byte(*text, out);
    *out = 0;
    return shown_reply;
}

// The head of every failure after the open: " ERROR " over the progress field.
void show_error()
{
    print("\b\b\b\b\b\b");
    print(" ERROR ");
}

// One answer as the polls collected it.
struct answer {
    int16_t stored;
    int16_t misses;
    uint8_t last;  // 0 before the first character: matches none of DC1, DC3, CR
};

// An answer is DC1, or text up to its CR. LF, which a device may send
// behind the CR, is passed over as DC3 is, so it cannot lead the next answer.
answer collect_answer(int16_t miss_limit)
{
    answer a{0, 0, 0};
    do {
        com_getc(&a.last, &run_status);
        if (run_status == COM_OK && a.last != DC3 && a.last != LF) {
            reply_buffer[a.stored++] = a.last;
        } else {
            ++a.misses;
            wait_ticks(1);
        }
        if (a.last == DC1)
            break;
    } while (a.stored < REPLY_LIMIT && a.last != CR && run_status != COM_OVERFLOW && a.misses < miss_limit);
    return a;
}

// An answer that begins with "@" is a refusal, whatever ended it. Only its
// CR is cut: an answer the timeout ended is shown whole, and says so.
void stop_if_refused(const answer& a, bool timed_out)
{
    if (a.stored < 1 || reply_buffer[0] != REFUSAL_MARK)
        return;
    int16_t length = reply_buffer[a.stored - 1] == CR ? a.stored - 1 : a.stored;
    reply_buffer[length] = 0;
    print("\n\nQ_VANTO :\tKOVA error =>\t[ %s ]\n", printable(reply_buffer, length));
    if (timed_out)
        print("Q_VANTO:\tAnswer ended by timeout, word : %d\n", word_number);
    com_close();
    stop_with_key();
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
    tell_reason("COM%d not available : %s", port_index + 1, reason);
    com_close();
    stop_with_key();
}

void await_reply()
{
    answer a = collect_answer(MISS_LIMIT);
    if (a.misses > slowest_answer)
        slowest_answer = a.misses;
    if (a.last == DC1)
        return;
    if (a.misses >= MISS_LIMIT)
        run_status = COM_TIMEOUT;
    stop_if_refused(a, run_status == COM_TIMEOUT);
    // Its CR, still to come, would be taken for the next line's answer.
    if (a.stored == REPLY_LIMIT && a.last != CR)
        stop_run("\nQ_VANTO:\tAnswer over 255 characters : %d\n", word_number);
}

// Every answer belongs to a line sent: one already waiting when the next
// line is due answers an earlier line, and every later answer would be
// taken for the line before it.
void check_answers_in_step()
{
    uint8_t c = 0;
    for (;;) {
        com_getc(&c, &run_status);
        if (run_status == COM_NO_DATA)
            return;
        if (run_status != COM_OK)
            report_error();
        if (c != DC3 && c != LF)
            stop_run("\nQ_VANTO:\tAnswers out of step, word : %d\n", word_number);
    }
}

// The device may still be answering the last line after its answer came:
// a second answer, or the refusal behind an extra one. Listen for a few
// times the longest the device took for a line, and judge all that comes.
void listen_after_last_answer()
{
    int16_t budget =
        slowest_answer > MISS_LIMIT / LISTEN_FACTOR ? MISS_LIMIT : static_cast<int16_t>(slowest_answer * LISTEN_FACTOR);
    if (budget < LISTEN_MINIMUM)
        budget = LISTEN_MINIMUM;
    while (budget > 0) {
        answer a = collect_answer(budget);
        budget = static_cast<int16_t>(budget - a.misses);
        if (run_status == COM_OVERFLOW)
            report_error();
        if (a.last != DC1)
            stop_if_refused(a, budget <= 0);
    }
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
