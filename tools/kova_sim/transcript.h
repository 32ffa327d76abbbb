// The transcript: one line per event, bytes escaped so that every line is plain text.
#pragma once

#include <stdio.h>
#include <string>

// Printable ASCII stays as is except "\" ("\\"); CR "\r", LF "\n", others "\xHH".
std::string escape_bytes(const std::string& bytes);

// Writes one event line and flushes it, so that a reader sees it at once.
// A null file records nothing.
void transcript_event(FILE* transcript, const std::string& text);
