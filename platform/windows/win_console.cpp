// The operator's keyboard and screen: the console, or standard input and
// output when they are a pipe or a file.
//
// On a console, keys are key-down events read without echo; a key that
// gives no character but has one on the PC's keyboard (a function or cursor
// key) gives 0 first and its scan code next, as the PC's DOS does. Lines of
// the dialogue are read with the console's own modes (line input, echo),
// which come back on every way out. The screen gets virtual terminal
// processing, so ESC [2J clears it, and every "\n" goes out as CR LF.
//
// From a pipe or a file, the bytes are the keys: a thread reads them as
// they come (a pipe cannot be peeked at everywhere, Wine's pipes not at
// all), and the end of the input is a state, so that nothing waits on it.
//
// The tool waits for a key by testing again and again. A test that follows
// another missed test, with nothing else done in between, waits a while
// for the key, so such a wait sleeps; a test between words of a transfer
// returns at once.
#include <io.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

// The longest a repeated key test waits for a key.
constexpr DWORD KEY_WAIT_MS = 20;
constexpr size_t OUTPUT_CHUNK = 256;

HANDLE input;
HANDLE output;

// The console, if standard input or output is one. The break handler
// restores it too, hence the lock.
std::mutex console_mutex;
bool input_is_console;
bool output_is_console;
DWORD own_input_mode;
DWORD own_output_mode;
bool key_mode;
bool restored_for_good;

// Main flow only: the scan code that follows a 0 key.
int pending_scan_code = -1;

// Standard input that is not a console, filled by its own thread.
std::mutex piped_mutex;
std::condition_variable piped_arrived;
std::deque<uint8_t> piped_bytes;
bool piped_ended;

std::atomic<int> missed_tests{0};

// Standard input, when the keys come from a file on a disk.
bool keyboard_file_known;
FILE_ID_INFO keyboard_file;

void set_key_mode(bool on)
{
    std::lock_guard<std::mutex> hold(console_mutex);
    if (!input_is_console || key_mode == on || (on && restored_for_good))
        return;
    // Processed input stays on: Ctrl-C is the break, not a key.
    DWORD keys = (own_input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
    SetConsoleMode(input, on ? keys : own_input_mode);
    key_mode = on;
}

bool has_pc_key_code(WORD virtual_key)
{
    return (virtual_key >= VK_F1 && virtual_key <= VK_F12) || (virtual_key >= VK_PRIOR && virtual_key <= VK_DOWN) ||
           virtual_key == VK_INSERT || virtual_key == VK_DELETE;
}

bool is_key(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    return record.Event.KeyEvent.uChar.AsciiChar != 0 || has_pc_key_code(record.Event.KeyEvent.wVirtualKeyCode);
}

// Drops the events that are no key (releases, shift keys, the mouse).
bool console_key_waiting()
{
    for (;;) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!PeekConsoleInputA(input, &record, 1, &n) || n == 0)
            return false;
        if (is_key(record))
            return true;
        ReadConsoleInputA(input, &record, 1, &n);
    }
}

bool key_waiting(DWORD wait_ms)
{
    if (pending_scan_code >= 0)
        return true;
    if (input_is_console) {
        set_key_mode(true);
        if (console_key_waiting())
            return true;
        return wait_ms > 0 && WaitForSingleObject(input, wait_ms) == WAIT_OBJECT_0 && console_key_waiting();
    }
    std::unique_lock<std::mutex> hold(piped_mutex);
    if (piped_bytes.empty() && wait_ms > 0) {
        if (piped_ended) {
            hold.unlock();
            Sleep(wait_ms);  // nothing more comes: a plain sleep
            return false;
        }
        piped_arrived.wait_for(hold, std::chrono::milliseconds(wait_ms));
    }
    return !piped_bytes.empty();
}

uint8_t take_key()
{
    if (pending_scan_code >= 0) {
        uint8_t code = static_cast<uint8_t>(pending_scan_code);
        pending_scan_code = -1;
        return code;
    }
    if (input_is_console) {
        INPUT_RECORD record;
        DWORD n = 0;
        ReadConsoleInputA(input, &record, 1, &n);
        char c = record.Event.KeyEvent.uChar.AsciiChar;
        if (c != 0)
            return static_cast<uint8_t>(c);
        pending_scan_code = record.Event.KeyEvent.wVirtualScanCode & 0xFF;
        return 0;
    }
    std::lock_guard<std::mutex> hold(piped_mutex);
    uint8_t byte = piped_bytes.front();
    piped_bytes.pop_front();
    return byte;
}

void read_piped_input()
{
    for (;;) {
        uint8_t byte;
        DWORD n = 0;
        bool ok = ReadFile(input, &byte, 1, &n, nullptr) != 0;
        std::lock_guard<std::mutex> hold(piped_mutex);
        if (!ok || n == 0) {
            piped_ended = true;  // end of file, a closed pipe, or no input at all
            piped_arrived.notify_all();
            return;
        }
        piped_bytes.push_back(byte);
        piped_arrived.notify_all();
    }
}

}  // namespace

void win_keep_console()
{
    std::lock_guard<std::mutex> hold(console_mutex);
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    input_is_console = GetConsoleMode(input, &own_input_mode) != 0;
    output_is_console = GetConsoleMode(output, &own_output_mode) != 0;
    if (output_is_console)
        SetConsoleMode(output, own_output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    if (!input_is_console)
        std::thread(read_piped_input).detach();
    keyboard_file_known = GetFileType(input) == FILE_TYPE_DISK &&
                          GetFileInformationByHandleEx(input, FileIdInfo, &keyboard_file, sizeof keyboard_file);
}

void win_restore_console()
{
    std::lock_guard<std::mutex> hold(console_mutex);
    restored_for_good = true;
    if (key_mode)
        SetConsoleMode(input, own_input_mode);
    key_mode = false;
    if (output_is_console)
        SetConsoleMode(output, own_output_mode);
}

void win_note_activity()
{
    missed_tests.store(0, std::memory_order_relaxed);
}

int16_t machine_key_ready()
{
    win_take_pending_break();
    bool again = missed_tests.load(std::memory_order_relaxed) > 0;
    if (key_waiting(again ? KEY_WAIT_MS : 0))
        return 1;
    missed_tests.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

uint8_t machine_read_key()
{
    win_note_activity();
    while (!key_waiting(KEY_WAIT_MS))
        win_take_pending_break();
    return take_key();
}

bool machine_input_ended()
{
    if (input_is_console || pending_scan_code >= 0)
        return false;
    std::lock_guard<std::mutex> hold(piped_mutex);
    return piped_ended && piped_bytes.empty();
}

// The same file: the same file id on the same volume. Wine gives a
// standard handle that it inherited from Linux the volume 0 (and refuses it
// GetFileInformationByHandle); the file id alone decides then.
bool machine_file_is_keyboard(int fd)
{
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_ID_INFO id;
    return keyboard_file_known && file != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) &&
           (keyboard_file.VolumeSerialNumber == 0 || id.VolumeSerialNumber == keyboard_file.VolumeSerialNumber) &&
           memcmp(&id.FileId, &keyboard_file.FileId, sizeof id.FileId) == 0;
}

int16_t machine_getchar()
{
    win_note_activity();
    win_take_pending_break();
    if (pending_scan_code >= 0)
        return take_key();
    if (input_is_console) {
        set_key_mode(false);
        uint8_t byte;
        DWORD n = 0;
        return ReadFile(input, &byte, 1, &n, nullptr) && n == 1 ? byte : -1;
    }
    std::unique_lock<std::mutex> hold(piped_mutex);
    piped_arrived.wait(hold, [] { return !piped_bytes.empty() || piped_ended; });
    if (piped_bytes.empty())
        return -1;
    uint8_t byte = piped_bytes.front();
    piped_bytes.pop_front();
    return byte;
}

void machine_write_console(const char* text, size_t length)
{
    win_note_activity();
    win_take_pending_break();
    char chunk[OUTPUT_CHUNK + 1];  // room for the CR of a last "\n"
    while (length > 0) {
        DWORD used = 0;
        while (length > 0 && used < OUTPUT_CHUNK) {
            if (*text == '\n')
                chunk[used++] = '\r';
            chunk[used++] = *text++;
            --length;
        }
        DWORD written;
        if (!WriteFile(output, chunk, used, &written, nullptr))
            return;  // the screen is gone; the run goes on without it
    }
}
