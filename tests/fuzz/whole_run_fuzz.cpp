// Whole runs on the script machine, with the download file and the device's
// answers from the input. What goes on the line is the file's lines in
// order, each whole, at most once and in 7-bit characters; a run that ends
// with 0 sent them all (unless the operator's key stopped it), and no line
// that reached the device got a reply holding a refusal or an answer too long
// to judge: judged from the device's side, as the device meant its replies,
// so an extra answer that would shift the tool's reading counts against it.
// A refusal is shown printable.
//
// Input: the download file, then optionally a line "====" and the device's
// answers to the lines, separated by "|"; further lines are answered by DC1.
#include "app/app.h"
#include "fuzz_support.h"

namespace {

constexpr uint64_t ANSWER_DELAY_US = 500;
// A second key, for the key wait of a stop; a run still sending then ends by it.
constexpr uint64_t STOP_KEY_US = 3000000;

std::vector<std::string> device_replies(const std::string& text)
{
    std::vector<std::string> replies;
    for (size_t at = 0;;) {
        size_t bar = text.find('|', at);
        replies.push_back(text.substr(at, bar - at));
        if (bar == std::string::npos)
            return replies;
        at = bar + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fresh_machine();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n====\n");
    const std::string file = input.substr(0, split);
    const std::vector<std::string> replies =
        split == std::string::npos ? std::vector<std::string>{} : device_replies(input.substr(split + 6));

    std::vector<std::string> given;  // the device's reply to each line it received
    script::on_line(0, [&](const std::string&, int number) {
        std::string reply =
            static_cast<size_t>(number) <= replies.size() ? replies[static_cast<size_t>(number - 1)] : "\x11";
        given.push_back(reply);
        script::receive(0, reply, script::now() + ANSWER_DELAY_US);
    });
    script::press_key(0, ' ');
    script::press_key(STOP_KEY_US, ' ');
    const int code =
        script::run({"q_vanto", download_path(reinterpret_cast<const uint8_t*>(file.data()), file.size())});

    require(code == 0 || code == 255, "the exit code is 0 or 255");
    const download_lines expected = lines_of(file);
    if (expected.first_line == download_lines::REFUSED)
        require(code == 255, "an unreadable first line ends with 255");

    const std::string& wire = script::sent(0);
    std::string whole_lines;
    size_t sent = 0;
    while (whole_lines.size() < wire.size() && sent < expected.lines.size())
        whole_lines += expected.lines[sent++] + "\r";
    require(wire == whole_lines, "what goes on the line is the file's lines in order, each whole and at most once");
    for (char c : wire)
        require(static_cast<uint8_t>(c) < 0x80, "with 7 data bits every byte goes on the line unchanged");

    if (code == 0) {
        if (script::now() < STOP_KEY_US)
            require(sent == expected.lines.size(), "a run that ends with 0 and no key sent the whole file");
        require(given.size() == sent, "a run that ends with 0 had every line it sent received");
        for (const std::string& reply : given) {
            std::vector<device_answer> answers = answers_in(reply);
            require(!answers.empty() && answers[0].complete, "a run that ends with 0 had every line answered");
            for (const device_answer& a : answers)
                require(!a.refusal && !a.too_long, "a refusal never ends in exit 0");
        }
    }
    require_refusal_shown_printable(script::console());
    return 0;
}
