// The library routines that gcc calls on its own: block copies and fills,
// 64-bit division (the i386 has only 32-bit divide instructions) and
// population count. Written without the operations they implement.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t size)
{
    auto* to = static_cast<uint8_t*>(destination);
    auto* from = static_cast<const uint8_t*>(source);
    while (size-- != 0)
        *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t size)
{
    auto* to = static_cast<uint8_t*>(destination);
    auto* from = static_cast<const uint8_t*>(source);
    if (to <= from)
        return memcpy(destination, source, size);
    while (size-- != 0)
        to[size] = from[size];
    return destination;
}

void* memset(void* destination, int value, size_t size)
{
    auto* to = static_cast<uint8_t*>(destination);
    while (size-- != 0)
        *to++ = uint8_t(value);
    return destination;
}

int memcmp(const void* left, const void* right, size_t size)
{
    auto* a = static_cast<const uint8_t*>(left);
    auto* b = static_cast<const uint8_t*>(right);
    for (; size != 0; --size, ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
    return 0;
}

}  // extern "C"

namespace {

uint64_t divide(uint64_t dividend, uint64_t divisor, uint64_t* remainder)
{
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | (dividend >> bit & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t(1) << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint64_t magnitude(int64_t value)
{
    return value < 0 ? 0 - uint64_t(value) : uint64_t(value);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor)
{
    uint64_t remainder;
    return divide(dividend, divisor, &remainder);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor)
{
    uint64_t remainder;
    divide(dividend, divisor, &remainder);
    return remainder;
}

// Truncating division: the quotient is negative when the signs differ, the
// remainder takes the sign of the dividend.
int64_t __divdi3(int64_t dividend, int64_t divisor)
{
    uint64_t remainder;
    uint64_t quotient = divide(magnitude(dividend), magnitude(divisor), &remainder);
    return (dividend < 0) != (divisor < 0) ? -int64_t(quotient) : int64_t(quotient);
}

int64_t __moddi3(int64_t dividend, int64_t divisor)
{
    uint64_t remainder;
    divide(magnitude(dividend), magnitude(divisor), &remainder);
    return dividend < 0 ? -int64_t(remainder) : int64_t(remainder);
}

int __popcountsi2(unsigned value)
{
    int count = 0;
    for (; value != 0; value &= value - 1)
        ++count;
    return count;
}

}  // extern "C"
