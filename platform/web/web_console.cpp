// The operator's keyboard and screen on the page: the terminal widget, and
// the page's button for "any key". The ways out of the program.
//
// Keys are the bytes of what is typed into the terminal (UTF-8), taken one
// at a time, so the first byte of an escape sequence is a key and the rest
// stays waiting, as on the tty machine. A dialogue answer is a line edited
// on the page with echo and backspace; it reaches the program once Enter
// ends it.
//
// The tool waits for a key by testing again and again. A test that follows
// another missed test, with nothing else done in between, awaits a key for
// a while, so such a wait lets the browser run; a test between words of a
// transfer returns at once.
#include <emscripten.h>
#include <stdlib.h>

#include "platform/model/machine.h"
#include "web_machine.h"

namespace {

// The longest a repeated key test waits for a key.
constexpr double KEY_WAIT_MS = 20;

int waiting_key = -1;  // a byte taken by a key test
bool missed_test;

// clang-format off
EM_JS(int, js_key_take, (), { return Module.machine.takeKey(); });
EM_ASYNC_JS(int, js_key_await, (double wait_ms), { return await Module.machine.awaitKey(wait_ms); });
EM_ASYNC_JS(int, js_dialogue_byte, (), { return await Module.machine.dialogueByte(); });
EM_JS(void, js_console_write, (const char* text, size_t length), {
    Module.machine.show(HEAPU8.slice(text, text + length));
});
// clang-format on

}  // namespace

void web_note_activity()
{
    missed_test = false;
}

int16_t machine_key_ready()
{
    if (waiting_key < 0)
        waiting_key = missed_test ? js_key_await(KEY_WAIT_MS) : js_key_take();
    missed_test = waiting_key < 0;
    return waiting_key >= 0 ? 1 : 0;
}

uint8_t machine_read_key()
{
    web_note_activity();
    while (waiting_key < 0)
        waiting_key = js_key_await(-1);
    uint8_t key = static_cast<uint8_t>(waiting_key);
    waiting_key = -1;
    return key;
}

// The page's keyboard never ends.
bool machine_input_ended()
{
    return false;
}

// The download file is a copy the page made: never the keys' source.
bool machine_file_is_keyboard(int)
{
    return false;
}

int16_t machine_getchar()
{
    web_note_activity();
    if (waiting_key >= 0) {
        int16_t key = static_cast<int16_t>(waiting_key);
        waiting_key = -1;
        return key;
    }
    return static_cast<int16_t>(js_dialogue_byte());
}

void machine_write_console(const char* text, size_t length)
{
    web_note_activity();
    js_console_write(text, length);
}

// The page has no console break: a tab closed during a run closes the port
// with it, and the page starts no second run while one is under way.
void machine_on_break(void (*)()) {}

void machine_exit(int16_t code)
{
    web_release_lines();
    exit(code & 0xFF);  // the page hears of it through the module's onExit
}
