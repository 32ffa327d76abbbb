// The download file's text-mode rules, character by character.
#include "machine_fixture.h"

namespace {

class download_file : public machine_test {
protected:
    // Everything the reader gives, up to the end of the file.
    std::string read_all(const std::string& content)
    {
        text_stream stream;
        // Each call writes a fresh file, and reading stops at TEXT_END.
        EXPECT_TRUE(text_open(&stream, file_with(content).c_str()));
        std::string text;
        for (int16_t c = text_getc(&stream); c != TEXT_END; c = text_getc(&stream))
            text += static_cast<char>(c);
        return text;
    }
};

// Only the last CR before an LF is dropped, so "A\r\r\nB" keeps one CR. Ctrl-Z ends the text, so
// in "A\r\x1a\n" the trailing CR stays and the LF is never read.
TEST_F(download_file, OnlyACrDirectlyBeforeALfFolds)
{
    struct {
        const char* name;
        std::string content;
        std::string read;
    } cases[] = {
        {"cr lf", "A\r\nB", "A\nB"},
        {"cr cr lf", "A\r\r\nB", "A\r\nB"},
        {"three crs then lf", "\r\r\r\n", "\r\r\n"},
        {"cr before a character", "A\rB", "A\rB"},
        {"cr at the end", "A\r", "A\r"},
        {"cr before ctrl-z", "A\r\x1a\n", "A\r"},
        {"lf cr", "\n\r", "\n\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_all(c.content), c.read) << c.name;
}

}  // namespace
