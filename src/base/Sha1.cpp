// SHA-1 as FIPS 180-4 gives it: 64-byte blocks, the message padded with a 1 bit, zeros and its
// length in bits, big-endian words.
#include "base/Sha1.h"

#include <algorithm>
#include <cstring>

namespace solvane {

namespace {

// Computes SHA-1 digests and HMAC-SHA1 tags. A local hasher class buffers input into 64-byte
// blocks and compresses each full block into its five-word state. Its finish pads the last block,
// appends the bit length and reads the state out big-endian. Sha1 runs one hasher over a single
// buffer. HmacSha1 runs two hashers: the inner one over the key XOR 0x36 followed by the message,
// the outer one over the key XOR 0x5C followed by the inner digest. Each hasher here is finished
// exactly once.
constexpr size_t kBlock = 64;

uint32_t Rotate(uint32_t v, int n) {
    // Callers pass only 1, 5 or 30, so both shift counts stay below 32.
    return (v << n) | (v >> (32 - n));
}

class CSha1 {
public:
    void add(const uint8_t* data, size_t size) {
        m_bits += uint64_t{size} * 8;
        while (size > 0) {
            // Fills the rest of the current block; with m_used 60 and 10 bytes it copies 4,
            // compresses, then copies the remaining 6.
            const size_t n = std::min(size, kBlock - m_used);
            std::memcpy(m_block + m_used, data, n);
            m_used += n;
            data += n;
            size -= n;
            if (m_used == kBlock) {
                compress();
                m_used = 0;
            }
        }
    }

    Sha1Digest finish() {
        const uint64_t bits = m_bits;
        // The 0x80 byte is the single 1 bit. m_used is below 64 here because add compresses a
        // block as soon as it fills.
        m_block[m_used++] = 0x80;
        // Fewer than 8 bytes are left for the length (m_used 57 to 64 after the marker), so this
        // block is zero-filled and compressed, and the length goes into a fresh block.
        if (m_used > kBlock - 8) {
            std::memset(m_block + m_used, 0, kBlock - m_used);
            compress();
            m_used = 0;
        }
        std::memset(m_block + m_used, 0, kBlock - 8 - m_used);
        // The length is stored big-endian in the last 8 bytes: byte 63 gets the lowest 8 bits.
        for (int i = 0; i < 8; ++i)
            m_block[kBlock - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
        compress();
        Sha1Digest out{};
        // out[0] is the top byte of m_state[0], and out[3] is its lowest.
        for (int i = 0; i < 20; ++i)
            out[i] = static_cast<uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
        return out;
    }

private:
    void compress() {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t{m_block[4 * i]} << 24 | uint32_t{m_block[4 * i + 1]} << 16 |
                   uint32_t{m_block[4 * i + 2]} << 8 | uint32_t{m_block[4 * i + 3]};
        for (int i = 16; i < 80; ++i)
            w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
        // Four runs of 20 steps, each with its own mixing function and constant.
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotate(b, 30);
            b = a;
            a = t;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
    }

    uint32_t m_state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t m_block[kBlock] = {};
    size_t m_used = 0;
    uint64_t m_bits = 0;
};

}  // namespace

Sha1Digest Sha1(const void* data, size_t size) {
    CSha1 h;
    h.add(static_cast<const uint8_t*>(data), size);
    return h.finish();
}

Sha1Digest HmacSha1(std::string_view key, std::string_view message) {
    uint8_t padded[kBlock] = {};
    // A key longer than 64 bytes becomes its 20-byte digest with zeros after it. A shorter key is
    // zero-padded. An empty key leaves the block all zeros.
    if (key.size() > kBlock) {
        const Sha1Digest hashed = Sha1(key.data(), key.size());
        std::memcpy(padded, hashed.data(), hashed.size());
    } else if (!key.empty()) {
        std::memcpy(padded, key.data(), key.size());
    }
    uint8_t inner[kBlock], outer[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = padded[i] ^ 0x36;
        outer[i] = padded[i] ^ 0x5C;
    }
    CSha1 h;
    h.add(inner, kBlock);
    h.add(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    const Sha1Digest innerDigest = h.finish();
    CSha1 o;
    o.add(outer, kBlock);
    o.add(innerDigest.data(), innerDigest.size());
    return o.finish();
}

}  // namespace solvane
