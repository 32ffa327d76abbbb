// The ways out of the process: its exit, and the console's control events.
//
// Ctrl-C and Ctrl-Break are the console break. As on the PC, where DOS
// acts on them at a key test or a console output, a break that comes while
// a port is open is taken by the main flow at its next key test or output,
// which fall between the lines of a transfer: the device never sees half a
// line. With no port open, and for closing the window, logging off or a
// shutdown (which the system ends within seconds), the break is taken at
// once by the handler's own thread.
//
// Taking it: the cleanup (the driver's port close), every port released,
// the console's modes back, exit code 255.
#include <atomic>
#include <mutex>

#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

constexpr uint8_t EXIT_ON_BREAK = 255;

// Longer than any line plus its answer at the lowest rate: if the main flow
// has not come to take the break by then, it is stuck, and the handler ends
// the process itself.
constexpr DWORD MAIN_FLOW_DEADLINE_MS = 30000;

std::atomic<void (*)()> break_cleanup{nullptr};
std::atomic<bool> break_pending{false};

// One way out at a time: an exit and a break never interleave.
std::mutex ending;

// The ports' part, registered by the port code when it opens one.
std::atomic<bool (*)()> any_port_open{nullptr};
std::atomic<void (*)()> release_ports{nullptr};

// The ports and the console as they were found.
void leave_as_found()
{
    void (*release)() = release_ports.load();
    if (release != nullptr)
        release();
    win_restore_console();
}

[[noreturn]] void end_by_break()
{
    ending.lock();  // kept: the process ends here
    void (*cleanup)() = break_cleanup.load();
    if (cleanup != nullptr)
        cleanup();
    leave_as_found();
    ExitProcess(EXIT_ON_BREAK);
}

BOOL WINAPI take_control_event(DWORD event)
{
    bool is_break = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    bool (*open)() = any_port_open.load();
    if (is_break && open != nullptr && open()) {
        break_pending.store(true);
        Sleep(MAIN_FLOW_DEADLINE_MS);
    }
    end_by_break();
}

}  // namespace

void win_watch_break_events()
{
    SetConsoleCtrlHandler(take_control_event, TRUE);
}

void win_ports_at_way_out(bool (*any_open)(), void (*release)())
{
    any_port_open.store(any_open);
    release_ports.store(release);
}

void win_take_pending_break()
{
    if (break_pending.load())
        end_by_break();
}

void machine_on_break(void (*cleanup)())
{
    break_cleanup.store(cleanup);
}

void machine_exit(int16_t code)
{
    ending.lock();  // kept: the process ends here
    leave_as_found();
    ExitProcess(static_cast<UINT>(code & 0xFF));
}
