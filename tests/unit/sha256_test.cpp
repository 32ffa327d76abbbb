// The transcript's file hash against the standard's own examples.
#include <gtest/gtest.h>

#include <string>

#include "platform/model/sha256.h"

namespace {

// Known digests of the empty string, "abc", the 56-byte message and a million 'a's.
TEST(sha256, MatchesTheStandardsExamplesFedInAnyPieces)
{
    struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Pieces of 1, 63 and 64 bytes cut the message around the 64-byte block size; size + 1
        // feeds it in one call, and the empty message gets no feed call at all.
        for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, c.message.size() + 1}) {
            // A million one-byte feeds would only slow the test.
            if (piece == 1 && c.message.size() > 1000)
                continue;  // a million single bytes add nothing the other pieces miss
            sha256 hash;
            for (size_t at = 0; at < c.message.size(); at += piece) {
                // The last piece is shorter whenever the size is not a multiple of piece.
                size_t count = std::min(piece, c.message.size() - at);
                hash.feed(reinterpret_cast<const uint8_t*>(c.message.data()) + at, count);
            }
            EXPECT_EQ(hash.hex_digest(), c.digest) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
