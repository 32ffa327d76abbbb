/*
 * Turns raw bytes into printable one-line text and appends event lines, flushed at once, to an
 * optional transcript file.
 */
#include "transcript.h"

std::string escape_bytes(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) {
        // The unsigned copy keeps bytes above 0x7F from comparing as negative, so they reach the
        // hex branch.
        unsigned char b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else {
            // "\xHH" plus its terminator takes five bytes.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

void transcript_event(FILE* transcript, const std::string& text)
{
    if (transcript == nullptr)
        return;
    fprintf(transcript, "%s\n", text.c_str());
    fflush(transcript);
}
