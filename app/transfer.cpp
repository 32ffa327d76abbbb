// The download run: the first line, then every word of the file, each
// answered by the device, with a running count of the records' data bytes.
#include "app.h"
#include "pc/pc.h"

char line_buffer[LINE_BUFFER_SIZE];
int32_t word_number;

namespace {

void check_status()
{
    if (run_status != COM_OK)
        report_error();
}

void send_and_await(const char* line)
{
    check_answers_in_step();
    com_puts(line, &run_status);
    check_status();
    await_reply();
    check_status();
}

}  // namespace

void run_transfer(int16_t ask)
{
    prepare_run(ask);
    com_open(current_settings.port_index, current_settings.rate, current_settings.parity, current_settings.stop_bits,
             current_settings.data_bits, &run_status);
    print("\n\n\tTransfer\t:\t %06d", string_length(line_buffer));
    const char* unavailable = port_unavailable(static_cast<uint16_t>(current_settings.port_index));
    if (unavailable != nullptr)
        stop_port_unavailable(current_settings.port_index, unavailable);
    uint16_t byte_total = 0;
    word_number = 0;
    slowest_answer = 0;
    send_and_await(line_buffer);

    for (word_number = 1;; ++word_number) {
        word_result read = read_word(&download_file, line_buffer, LINE_BUFFER_SIZE);
        if (read == WORD_END)
            break;
        if (read == WORD_TOO_LONG)
            stop_run("\nQ_VANTO:\tWord over 255 characters, number : %d\n", word_number);
        if (read == WORD_READ_ERROR)
            stop_run("\nQ_VANTO:\tFile read error, word : %d\n", word_number);
        if (read == WORD_HOLDS_ZERO || uncarried_byte(line_buffer, current_settings.data_bits) >= 0)
            stop_run("\nQ_VANTO:\tBad character in word, number : %d\n", word_number);
        if (key_ready() != 0)
            break;
        send_and_await(line_buffer);
        print("\b\b\b\b\b\b");
        // The count pair is read as it stands, record or not: the device has
        // accepted the word, and the field only shows what words announce.
        byte_total = static_cast<uint16_t>(byte_total + hex_byte(line_buffer + 1));
        print("%06u", static_cast<unsigned>(byte_total));
    }
    listen_after_last_answer();
    com_close();
}
