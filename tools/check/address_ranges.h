// The addresses a file's data records cover, merged into ranges in order,
// so that a record landing on an earlier one can be told apart.
#pragma once

#include <stdint.h>

constexpr uint16_t MAX_RANGES = 32;

struct address_range {
    uint32_t first;
    uint32_t last;  // inclusive: a range may end at 0xFFFFFFFF
};

struct address_ranges {
    address_range range[MAX_RANGES];
    uint16_t count;
    bool incomplete;  // a range was not kept: the table was full
};

void ranges_clear(address_ranges* ranges);

// Adds first..last; true when some of it was covered already.
bool ranges_add(address_ranges* ranges, uint32_t first, uint32_t last);
