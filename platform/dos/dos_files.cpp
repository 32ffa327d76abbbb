// Handles, reading and the end of the process, through INT 21h.
#include "pc/pc.h"
#include "platform/dos/dos_calls.h"

namespace {

constexpr uint16_t OPEN_FOR_READING = 0x3D00;  // AH=3Dh, AL=0: read only
constexpr uint16_t READ_HANDLE = 0x3F00;
constexpr uint16_t WRITE_HANDLE = 0x4000;
constexpr uint16_t CLOSE_HANDLE = 0x3E00;
constexpr uint16_t EXIT_WITH_CODE = 0x4C00;

// AH selects the service; BX carries the handle, CX the count and DX only the buffer's offset,
// which relies on DS being the program's segment. DOS sets carry on error.
int16_t transfer(uint16_t function, int16_t handle, const void* buffer, uint16_t size)
{
    uint16_t ax = function;
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(size), "d"(uint16_t(uintptr_t(buffer)))
                 : "memory");
    // On carry AX holds an error code, which is dropped for -1; otherwise AX is the count of bytes
    // moved.
    return failed ? -1 : int16_t(ax);
}

}  // namespace

int16_t dos_read(int16_t handle, void* buffer, uint16_t size)
{
    return transfer(READ_HANDLE, handle, buffer, size);
}

int16_t dos_write(int16_t handle, const void* buffer, uint16_t size)
{
    return transfer(WRITE_HANDLE, handle, buffer, size);
}

file_id file_open_read(const char* name)
{
    uint16_t ax = OPEN_FOR_READING;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(uint16_t(uintptr_t(name))) : "memory");
    return failed ? -1 : file_id(ax);
}

int16_t file_read(file_id file, uint8_t* buffer, uint16_t size)
{
    return dos_read(file, buffer, size);
}

void file_close(file_id file)
{
    uint16_t ax = CLOSE_HANDLE;
    asm volatile("int $0x21" : "+a"(ax) : "b"(file) : "memory", "cc");
}

int16_t console_getchar()
{
    uint8_t c;
    // A read of zero bytes, as at the end of redirected input, gives -1 just as an error does; a
    // key comes back as 0 to 255.
    return dos_read(STANDARD_INPUT, &c, 1) == 1 ? c : -1;
}

bool input_ended()
{
    return false;
}

void exit_process(int16_t code)
{
    // AL takes the code's low byte, so BREAK_EXIT_CODE, which is -1, leaves the process as 255.
    asm volatile("int $0x21" : : "a"(uint16_t(EXIT_WITH_CODE | uint8_t(code))));
    __builtin_unreachable();
}
