// SHA-1 and HMAC-SHA1: the digest that gives a scrambled archive its content key, and the one that
// signs web requests from a script. Neither keeps a secret here, and a cryptography library loaded
// by every start for them would cost more than the whole digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace solvane {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest Sha1(const void* data, size_t size);
// RFC 2104 over SHA-1; a key longer than a block is hashed first.
Sha1Digest HmacSha1(std::string_view key, std::string_view message);

}  // namespace solvane
