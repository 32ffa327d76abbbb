// The reply wait fed by any device bytes: one wait per line, as the run
// makes them. A wait that accepts an answer has read a whole answer of the
// device, never a refusal and never one cut at 255 characters; a stop in
// the wait ends the process with 255, the port closed and any refusal's
// text shown printable.
//
// Input: the first byte paces the device (n * 20 us between bytes), the
// rest is what it sends.
#include "app/app.h"
#include "fuzz_support.h"
#include "serial/rx_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fresh_machine();
    std::string device(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<device_answer> answers = answers_in(device);

    com_status status = -1;
    com_open(0, 9600, 1, 1, 7, &status);
    script::press_key(0, ' ');  // for the key wait of a stop
    script::receive(0, device, script::now(), data[0] * 20u);

    for (size_t k = 0;; ++k) {
        run_status = -1;
        int code = script::exit_code_of(await_reply);
        if (code >= 0) {
            require(code == 255, "a stop in the wait ends with exit code 255");
            require(k < answers.size() && (answers[k].refusal || answers[k].too_long),
                    "only a refusal or an answer too long ends the process in the wait");
            require(port_open.load() == 0, "the port is closed before the key wait");
            require_refusal_shown_printable(script::console());
            return 0;
        }
        if (run_status != COM_OK)
            return 0;  // the run stops with the error report
        require(k < answers.size() && answers[k].complete, "an accepted answer is one the device finished");
        require(!answers[k].refusal, "a refusal is never accepted");
        require(!answers[k].too_long, "an answer of 255 characters without CR is never accepted");
    }
}
