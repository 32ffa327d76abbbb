// Checks one download file as the tool would send it: the tool's own
// verdict on the first line and on every word, the Intel HEX records, and
// a summary of what would go on the line.
#pragma once

#include <stdint.h>

enum check_result { CHECK_CLEAN = 0, CHECK_WARNINGS = 1, CHECK_ERRORS = 2 };

// At most this many problems are shown per file; the rest are counted.
constexpr uint16_t SHOWN_PROBLEMS = 10;

// Prints nothing when quiet.
check_result check_file(const char* name, bool quiet);
