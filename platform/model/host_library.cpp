// The C-library subset of pc.h on a host machine (host_library.h).
#include "host_library.h"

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

// Windows builds lack the one and need the other: the reader does its own
// text-mode rules, so the bytes must come raw.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

const library_listener* listener;
int last_file_errno;  // of the last file open that failed
constexpr size_t REASON_MOST = 1024;

void show(const char* text, size_t length)
{
    machine_write_console(text, length);
    if (listener != nullptr)
        listener->shown(text, length);
}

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

void listen_to_library(const library_listener* new_listener)
{
    listener = new_listener;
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
        show(big, static_cast<size_t>(length));
        delete[] big;
        return;
    }
    if (length > 0)
        show(text, static_cast<size_t>(length));
}

int16_t console_getchar()
{
    if (listener != nullptr)
        listener->key_taken();
    return machine_getchar();
}

bool input_ended()
{
    return machine_input_ended();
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

void exit_process(int16_t code)
{
    if (listener != nullptr)
        listener->exiting(code);
    machine_exit(code);
}
