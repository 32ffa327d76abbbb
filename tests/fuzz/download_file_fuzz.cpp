// The download file reader: the first line and the words after it, read
// from any bytes, are the file's lines as the text-mode rules give them:
// each whole, in order, none twice, none made up.
#include <string.h>
#include <unistd.h>

#include "app/app.h"
#include "fuzz_support.h"

namespace {

void check_words(text_stream* stream, const std::vector<std::string>& lines)
{
    char word[LINE_BUFFER_SIZE];
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& expected = lines[i];
        word_result read = read_word(stream, word, sizeof word);
        if (read != WORD_READ) {
            // The run stops here, before any of the word is sent.
            require(expected.size() >= sizeof word || holds_unsendable_byte(expected),
                    "every word the device can take is read");
            return;
        }
        require(expected.size() < sizeof word, "a word over 255 characters is never handed on");
        require(memcmp(word, expected.data(), expected.size()) == 0 && word[expected.size()] == 0,
                "each word is read whole and in order");
    }
    require(read_word(stream, word, sizeof word) == WORD_END, "no word is read beyond the file's last");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fresh_machine();
    download_lines expected = lines_of(std::string(reinterpret_cast<const char*>(data), size));
    text_stream stream;
    require(text_open(&stream, download_path(data, size)), "the download file opens");

    char first[LINE_BUFFER_SIZE];
    int16_t read = read_first_line(&stream, first);
    require(strlen(first) < sizeof first, "the first line is zero-terminated in its buffer");
    if (expected.first_line != download_lines::EITHER)
        require((read == 1) == (expected.first_line == download_lines::READ),
                "the first line is read exactly when it is a line the device can take");
    if (read == 1) {
        require(first == expected.lines[0], "the first line is read as it stands, without CRs");
        check_words(&stream, expected.lines);
    }
    close(stream.file);
    return 0;
}
