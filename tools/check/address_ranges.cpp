/*
 * Keeps a sorted table of disjoint, inclusive address ranges. Each added range is merged with any
 * range it overlaps or touches. ranges_clear must run before the first ranges_add. When the table
 * is full, a range that needs a new slot is dropped and incomplete is set.
 */
#include "address_ranges.h"

void ranges_clear(address_ranges* ranges)
{
    ranges->count = 0;
    ranges->incomplete = false;
}

bool ranges_add(address_ranges* ranges, uint32_t first, uint32_t last)
{
    address_range* r = ranges->range;
    // The first range that ends at or after the one before first: it
    // overlaps the new one or touches it.
    uint16_t i = 0;
    // Skips ranges that end more than one below first; the UINT32_MAX test keeps the + 1 from
    // wrapping.
    while (i < ranges->count && r[i].last != UINT32_MAX && r[i].last + 1 < first)
        ++i;
    uint16_t j = i;  // ranges i..j-1 overlap or touch first..last
    bool overlaps = false;
    uint32_t merged_first = first;
    uint32_t merged_last = last;
    while (j < ranges->count && (last == UINT32_MAX || r[j].first <= last + 1)) {
        overlaps = overlaps || (r[j].first <= last && r[j].last >= first);
        if (r[j].first < merged_first)
            merged_first = r[j].first;
        if (r[j].last > merged_last)
            merged_last = r[j].last;
        ++j;
    }
    if (j == i) {
        if (ranges->count == MAX_RANGES) {
            ranges->incomplete = true;
            return false;
        }
        for (uint16_t k = ranges->count; k > i; --k)
            r[k] = r[k - 1];
        ++ranges->count;
    } else {
        // Example: with 0x10-0x1F and 0x30-0x3F held, adding 0x20-0x2F gives i=0 and j=2. One slot
        // is removed and 0x10-0x3F is left. Touching alone returns false.
        uint16_t removed = static_cast<uint16_t>(j - i - 1);
        for (uint16_t k = static_cast<uint16_t>(i + 1); k + removed < ranges->count; ++k)
            r[k] = r[k + removed];
        ranges->count = static_cast<uint16_t>(ranges->count - removed);
    }
    r[i].first = merged_first;
    r[i].last = merged_last;
    return overlaps;
}
