// The operator's keyboard and screen: standard input and output.
//
// Keys are the bytes of standard input, read one at a time, so the first
// byte of an escape sequence is a key and the rest stays waiting, and a
// dialogue line read afterwards starts right behind the last key taken.
// On a terminal, keys are tested and read in non-canonical mode without
// echo (signals stay on: Ctrl-C is the break); the terminal's own settings
// come back before a dialogue line is read and on every way out.
//
// The tool waits for a key by testing again and again. A test that follows
// another missed test, with nothing else done in between, waits in poll()
// for a while, so such a wait sleeps; a test between words of a transfer
// costs one poll() and returns at once.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/model/machine.h"
#include "tty_machine.h"

namespace {

// The longest a repeated key test waits for a key.
constexpr int KEY_WAIT_MS = 20;
constexpr long NANOSECONDS_PER_MS = 1000000;

// The terminal, if standard input is one. The break-signal thread restores
// it too, hence the lock.
std::mutex terminal_mutex;
bool is_terminal;
bool key_mode;
bool restored_for_good;
termios own_settings;
termios key_settings;

// Main flow only.
int waiting_key = -1;  // a byte taken from the input by a key test
bool at_end_of_input;

std::atomic<int> missed_tests{0};

// Standard input, which the keys come from, as found at start.
bool keyboard_file_known;
struct stat keyboard_file;

void set_key_mode(bool on)
{
    std::lock_guard<std::mutex> hold(terminal_mutex);
    if (!is_terminal || key_mode == on || (on && restored_for_good))
        return;
    tcsetattr(STDIN_FILENO, TCSANOW, on ? &key_settings : &own_settings);
    key_mode = on;
}

void sleep_ms(int ms)
{
    timespec pause = {0, ms * NANOSECONDS_PER_MS};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
    }
}

// One byte of input if one comes within wait_ms; at the end of the input
// the wait is a plain sleep, so a loop of tests never spins.
bool take_input(int wait_ms)
{
    if (at_end_of_input) {
        if (wait_ms > 0)
            sleep_ms(wait_ms);
        return false;
    }
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, wait_ms) <= 0)
        return false;
    uint8_t byte;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
        waiting_key = byte;
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        at_end_of_input = true;  // end of file, or a terminal that hung up
    return false;
}

}  // namespace

// Before anything else is opened, so that neither the download file nor a
// device can take the place of a closed stream: standard input would read
// the file as keys, and the screen would be written to the device.
void tty_open_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
}

void tty_keep_terminal()
{
    keyboard_file_known = fstat(STDIN_FILENO, &keyboard_file) == 0;
    std::lock_guard<std::mutex> hold(terminal_mutex);
    is_terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &own_settings) == 0;
    key_settings = own_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
}

void tty_restore_terminal()
{
    std::lock_guard<std::mutex> hold(terminal_mutex);
    restored_for_good = true;
    if (key_mode)
        tcsetattr(STDIN_FILENO, TCSANOW, &own_settings);
    key_mode = false;
}

void tty_note_activity()
{
    missed_tests.store(0, std::memory_order_relaxed);
}

int16_t machine_key_ready()
{
    if (waiting_key >= 0)
        return 1;
    set_key_mode(true);
    bool again = missed_tests.load(std::memory_order_relaxed) > 0;
    if (take_input(again ? KEY_WAIT_MS : 0))
        return 1;
    missed_tests.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

uint8_t machine_read_key()
{
    tty_note_activity();
    while (waiting_key < 0) {
        set_key_mode(true);
        take_input(KEY_WAIT_MS);
    }
    uint8_t key = static_cast<uint8_t>(waiting_key);
    waiting_key = -1;
    return key;
}

bool machine_input_ended()
{
    return at_end_of_input && waiting_key < 0;
}

// The same file: the same inode on the same device (a file given as
// /dev/stdin, or named again, or the pipe or terminal itself).
bool machine_file_is_keyboard(int fd)
{
    struct stat file;
    return keyboard_file_known && fstat(fd, &file) == 0 && file.st_dev == keyboard_file.st_dev &&
           file.st_ino == keyboard_file.st_ino;
}

int16_t machine_getchar()
{
    tty_note_activity();
    if (waiting_key >= 0) {
        int16_t key = static_cast<int16_t>(waiting_key);
        waiting_key = -1;
        return key;
    }
    set_key_mode(false);
    uint8_t byte;
    ssize_t n;
    do
        n = read(STDIN_FILENO, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1)
        return byte;
    at_end_of_input = true;
    return -1;
}

void machine_write_console(const char* text, size_t length)
{
    tty_note_activity();
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the screen is gone; the run goes on without it
        text += n;
        length -= static_cast<size_t>(n);
    }
}
