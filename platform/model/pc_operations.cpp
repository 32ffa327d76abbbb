// The PC operations of a host build: port I/O, vectors and the interrupt
// flag go to the model; waits, keys, console and exit to the machine.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine.h"
#include "pc/pc.h"
#include "pc_model.h"
#include "transcript.h"

// Windows builds lack the one and need the other: the reader does its own
// text-mode rules, so the bytes must come raw.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// Any value that no real-mode handler has: the model recognises it as the
// entry that calls rx_interrupt().
constexpr far_address HOST_INTERRUPT_ENTRY = 0x0000C0DE;

void (*app_break_cleanup)();
int last_file_errno;  // of the last file open that failed
constexpr size_t REASON_MOST = 1024;

void break_with_transcript()
{
    transcript_break();
    if (app_break_cleanup != nullptr)
        app_break_cleanup();
}

// A caller that holds the lock across interrupts_off..interrupts_on is the
// CPU with IF clear: no reader thread can run the handler meanwhile.
bool cpu_lock_held;

// What the open found of each file, for the reads that follow. A file that
// is also the keyboard gives no bytes: they would be taken as keys. A
// regular file must keep the size it had at the open: one cut short or
// still being written would have a cut word or words that came later sent
// as if the file held them. Either way its reads fail, which stops the run
// as a failed read does, and why is said once on standard error.
struct open_file {
    file_id id;
    std::string name;
    bool regular;
    long long size;
    std::string refusal;
    bool said;
};

std::vector<open_file> open_files;

open_file* file_of(file_id id)
{
    for (open_file& f : open_files)
        if (f.id == id)
            return &f;
    return nullptr;
}

void forget(file_id id)
{
    open_file* f = file_of(id);
    if (f != nullptr)
        open_files.erase(open_files.begin() + (f - open_files.data()));
}

void check_size(open_file& f)
{
    struct stat status;
    if (!f.regular || !f.refusal.empty() || fstat(f.id, &status) != 0 || status.st_size == f.size)
        return;
    f.refusal = "changed size while being read (" + std::to_string(f.size) + " bytes at the start, " +
                std::to_string(static_cast<long long>(status.st_size)) + " now)";
}

}  // namespace

uint8_t port_in(uint16_t port)
{
    return model_port_in(port);
}

void port_out(uint16_t port, uint8_t value)
{
    model_port_out(port, value);
}

far_address get_vector(uint8_t vector)
{
    return model_get_vector(vector);
}

void set_vector(uint8_t vector, far_address handler)
{
    model_set_vector(vector, handler);
}

void interrupts_off()
{
    cpu_lock().lock();
    cpu_lock_held = true;
    model_interrupt_flag(false);
}

void interrupts_on()
{
    if (!cpu_lock_held)
        return;
    cpu_lock_held = false;
    model_interrupt_flag(true);
    cpu_lock().unlock();
}

void init_serial_port(uint16_t port_number, uint8_t parameter)
{
    if (port_number < MODEL_PORTS)
        model_bios_init(port_number, parameter);
}

void timed_wait(uint16_t high_word, uint16_t low_word)
{
    machine_sleep((static_cast<uint32_t>(high_word) << 16) | low_word);
}

int16_t key_ready()
{
    int16_t ready = machine_key_ready();
    transcript_key_test(ready != 0);
    return ready;
}

uint8_t read_key()
{
    transcript_key_taken();
    return machine_read_key();
}

far_address interrupt_entry()
{
    return HOST_INTERRUPT_ENTRY;
}

void print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length >= static_cast<int>(sizeof text)) {
        // Rare: a long file name or device text. Format again at full size.
        char* big = new char[static_cast<size_t>(length) + 1];
        va_start(args, format);
        vsnprintf(big, static_cast<size_t>(length) + 1, format, args);
        va_end(args);
        machine_write_console(big, static_cast<size_t>(length));
        transcript_console(big, static_cast<size_t>(length));
        delete[] big;
        return;
    }
    if (length > 0) {
        machine_write_console(text, static_cast<size_t>(length));
        transcript_console(text, static_cast<size_t>(length));
    }
}

int16_t console_getchar()
{
    transcript_key_taken();
    return machine_getchar();
}

file_id file_open_read(const char* name)
{
    int fd = open(name, O_RDONLY | O_BINARY | O_CLOEXEC);
    if (fd < 0) {
        last_file_errno = errno;
        return -1;
    }
    if (fd > INT16_MAX) {
        close(fd);
        return -1;
    }
    struct stat status;
    bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    forget(static_cast<file_id>(fd));  // a file closed by close() alone left its number free
    open_files.push_back({static_cast<file_id>(fd), name, regular, regular ? status.st_size : 0,
                          machine_file_is_keyboard(fd) ? "is standard input too, which the keys are read from" : "",
                          false});
    return static_cast<file_id>(fd);
}

int16_t file_read(file_id file, uint8_t* buffer, uint16_t size)
{
    open_file* f = file_of(file);
    ssize_t n = -1;
    if (f == nullptr || f->refusal.empty()) {
        do
            n = read(file, buffer, size);
        while (n < 0 && errno == EINTR);
    }
    // After the read: a change before it may have cut what it gave.
    if (f != nullptr)
        check_size(*f);
    if (f != nullptr && !f->refusal.empty()) {
        if (!f->said)
            fprintf(stderr, "q_vanto: %s: %s\n", f->name.c_str(), f->refusal.c_str());
        f->said = true;
        return -1;
    }
    return static_cast<int16_t>(n < 0 ? -1 : n);
}

const char* file_failure()
{
    return last_file_errno == 0 ? nullptr : strerror(last_file_errno);
}

void tell_reason(const char* format, ...)
{
    char text[REASON_MOST];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // One line: where the screen's text goes on below, "; " instead.
    std::string line;
    for (const char* c = text; *c != 0; ++c) {
        if (*c != '\n')
            line += *c;
        else
            for (line += "; "; c[1] == '\t'; ++c) {
            }
    }
    fprintf(stderr, "q_vanto: %s\n", line.c_str());
}

void file_close(file_id file)
{
    forget(file);
    close(file);
}

bool input_ended()
{
    return machine_input_ended();
}

void exit_process(int16_t code)
{
    transcript_exit(code);
    machine_exit(code);
}

void on_break(void (*cleanup)())
{
    app_break_cleanup = cleanup;
    machine_on_break(break_with_transcript);
}

const char* port_unavailable(uint16_t port_number)
{
    return port_number < MODEL_PORTS ? device_failure(port_number) : nullptr;
}

const char* port_device_name(uint16_t port_number)
{
    return port_number < MODEL_PORTS ? device_of_port(port_number) : nullptr;
}
