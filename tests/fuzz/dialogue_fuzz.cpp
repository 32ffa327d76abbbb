// The settings dialogue on any standard input: it either ends with settings
// the driver can open, or at the end of the input with exit code 255.
#include "app/app.h"
#include "fuzz_support.h"

namespace {

bool is_offered_rate(int16_t rate)
{
    for (int offered : {300, 600, 1200, 2400, 4800, 9600})
        if (rate == offered)
            return true;
    return false;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fresh_machine();
    current_settings = {-1, -1, -1, -1, -1};
    script::set_stdin(std::string(reinterpret_cast<const char*>(data), size));

    int code = script::exit_code_of([] { setup_settings(1); });
    if (code >= 0) {
        require(code == 255 && ends_with(script::console(), "\nQ_VANTO : end of input\n"),
                "a dialogue cut by the end of input ends with 255");
        return 0;
    }
    const line_settings& s = current_settings;
    require((s.port_index == 0 || s.port_index == 1) && s.parity >= 0 && s.parity <= 2 && is_offered_rate(s.rate) &&
                s.stop_bits == 1 && s.data_bits == 7,
            "the dialogue ends only with settings it offers");
    require(ends_with(script::console(), "\x1b[2J"), "the dialogue clears the screen when it is done");
    return 0;
}
