// SHA-256 of a file's bytes, for the transcript's proof of what was sent.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct sha256 {
    uint32_t state[8];
    uint8_t block[64];
    size_t in_block = 0;
    uint64_t length = 0;  // bytes fed so far

    sha256();
    void feed(const uint8_t* bytes, size_t count);
    std::string hex_digest();  // ends the hash: feed nothing after it
};
