// SHA-1 and HMAC-SHA1 against the published test vectors: the padding edges (55, 56 and 64 bytes
// fill one block or spill into a second), a long message, and HMAC keys shorter than, equal to and
// longer than a block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/Sha1.h"

namespace solvane {
namespace {

std::string Hex(const Sha1Digest& d) {
    std::string out;
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

TEST(Sha1, MatchesTheStandardVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Sha1(c.message.data(), c.message.size())), c.digest) << c.message.size() << " bytes";
}

TEST(Sha1, HmacMatchesTheStandardVectors) {
    const struct {
        std::string key;
        std::string message;
        const char* digest;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        // A key longer than a block is hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(HmacSha1(c.key, c.message)), c.digest) << c.message;
}

}  // namespace
}  // namespace solvane
