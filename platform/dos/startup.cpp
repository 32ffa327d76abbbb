// From com_entry (startup.S) to the application: global constructors,
// then the command line, split into words as C programs expect it.
#include <stddef.h>
#include <stdint.h>

#include "pc/pc.h"

namespace {

// DOS keeps the command line behind the program name in the program
// segment prefix, which starts at offset 0 of a .COM's segment.
struct program_segment_prefix {
    uint8_t header[0x80];
    uint8_t tail_length;
    char tail[127];  // the text, ended by CR
};
static_assert(offsetof(program_segment_prefix, tail_length) == 0x80, "DOS layout");
static_assert(sizeof(program_segment_prefix) == 0x100, "DOS layout");

constexpr uint16_t MAX_TAIL = sizeof(program_segment_prefix::tail);
constexpr uint16_t MAX_ARGUMENTS = 1 + (MAX_TAIL + 1) / 2 + 1;  // name, words, null

char program_name[] = "Q_VANTO";
char words[MAX_TAIL + 1];
char* arguments[MAX_ARGUMENTS];

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

int split_command_tail(const program_segment_prefix& psp)
{
    uint16_t length = psp.tail_length < MAX_TAIL ? psp.tail_length : MAX_TAIL;
    int count = 0;
    arguments[count++] = program_name;
    for (uint16_t i = 0; i < length && psp.tail[i] != '\r'; ++i) {
        if (is_blank(psp.tail[i]))
            continue;  // words[i] stays 0 and ends the word before it
        if (i == 0 || is_blank(psp.tail[i - 1]))
            arguments[count++] = &words[i];
        words[i] = psp.tail[i];
    }
    arguments[count] = nullptr;
    return count;
}

}  // namespace

typedef void (*constructor)();
extern "C" constructor init_array_start[];
extern "C" constructor init_array_end[];
extern "C" program_segment_prefix psp;  // placed at 0 by the linker script

extern "C" [[noreturn]] void run_program()
{
    for (constructor* run = init_array_start; run != init_array_end; ++run)
        (*run)();
    int argc = split_command_tail(psp);
    q_vanto_main(argc, arguments);
}
