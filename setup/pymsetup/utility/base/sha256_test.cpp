// SHA-256 against the published test vectors, including the lengths where the padding needs a second block.
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compares digests as lower-case hex text, so a mismatch prints in the same form as the published
// values. The vectors fix exact results, and a second test checks that a change deep inside a long
// message reaches the digest.
std::string Hex(const pym::Sha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

TEST(Sha256, KnownVectors) {
    // Padding adds one byte and an 8-byte length, so it fits only behind 55 bytes or fewer in the
    // last block. 64 bytes fill a block and push the padding into another, as do 1000000, which
    // are 15625 whole blocks.
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a second block
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(pym::Sha256(c.message.data(), c.message.size())), c.digest) << c.message.size();
}

TEST(Sha256, OneFlippedBitChangesTheDigest) {
    std::string chunk(12203, '\x1b');
    const pym::Sha256Digest before = pym::Sha256(chunk.data(), chunk.size());
    // Offset 6101 lies in block 95 of 0 to 190, so the change must carry through the blocks after
    // it.
    chunk[6101] ^= 1;
    EXPECT_NE(pym::Sha256(chunk.data(), chunk.size()), before);
}

}  // namespace
