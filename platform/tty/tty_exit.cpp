// The tty machine's way out of the process: one is taken, by the exit or
// by a break (tty_signals.cpp), which never interleave. The serial devices
// get their settings back first, then the terminal. The device code
// registers its release when it opens a device, so that a program that
// opens none (the file checker) links none of it.
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "platform/model/machine.h"
#include "tty_machine.h"

namespace {

std::mutex ending;
std::atomic<void (*)()> release_devices{nullptr};

}  // namespace

void tty_release_at_way_out(void (*release)())
{
    release_devices.store(release);
}

void tty_take_way_out()
{
    ending.lock();  // kept: the process ends here
}

void tty_leave_as_found()
{
    void (*release)() = release_devices.load();
    if (release != nullptr)
        release();
    tty_restore_terminal();
}

void machine_exit(int16_t code)
{
    tty_take_way_out();
    tty_leave_as_found();
    exit(code & 0xFF);
}
