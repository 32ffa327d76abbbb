// The Windows machine's waiting flow: how the program waits for a byte
// between its polling ticks (pacing_block_until and pacing_wake_flow of
// machine.h). A reader sets the arrival event when it delivers a byte while
// the program waits.
#include "platform/model/machine.h"
#include "win_machine.h"

namespace {

constexpr uint64_t US_PER_MS = 1000;

HANDLE arrival_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

}  // namespace

void pacing_block_until(uint64_t us)
{
    uint64_t now = machine_now_us();
    WaitForSingleObject(arrival_event, us > now ? static_cast<DWORD>((us - now + US_PER_MS - 1) / US_PER_MS) : 0);
}

void pacing_wake_flow()
{
    SetEvent(arrival_event);
}
