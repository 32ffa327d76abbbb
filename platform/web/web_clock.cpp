// Real time for the web machine: the browser's monotonic clock, and pauses
// that the program awaits, paced as the model's tick pacing says. Bytes that
// come from the port during a pause reach the UART at once: the pause ends
// for them, they are delivered, and it goes on to its end.
#include <emscripten.h>

#include "platform/model/machine.h"
#include "web_machine.h"

namespace {

constexpr double US_PER_MS = 1000;

// Not awaited through a promise: the byte or the timer that ends the pause
// runs the program on at once, in its own turn (an ASYNCIFY import, named in
// CMakeLists.txt).
// clang-format off
EM_JS(void, js_pause_until, (double until_ms), {
    Asyncify.handleSleep((wake_up) => Module.machine.pauseThen(until_ms, wake_up));
});
// clang-format on

}  // namespace

uint64_t machine_now_us()
{
    return static_cast<uint64_t>(emscripten_get_now() * US_PER_MS);  // performance.now()
}

void pacing_sleep_until(uint64_t us)
{
    while (machine_now_us() < us) {
        js_pause_until(static_cast<double>(us) / US_PER_MS);
        web_deliver_received();
    }
}

void pacing_block_until(uint64_t us)
{
    js_pause_until(static_cast<double>(us) / US_PER_MS);
    web_deliver_received();
}

void machine_sleep(uint32_t microseconds)
{
    web_note_activity();
    pace_tick(microseconds);
}

// A port access costs nothing measurable next to a real line.
void machine_io_cycle() {}
