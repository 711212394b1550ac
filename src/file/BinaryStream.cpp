// Little-endian byte stream: the write side grows geometrically, the read side never reads past its end.
#include "file/BinaryStream.h"

#include <algorithm>
#include <cstring>

namespace solvane {

// A chunk size of 0 falls back to DEFAULT_CHUNK.
CBinaryStream::CBinaryStream(size_t chunkSize) : m_chunkSize(chunkSize ? chunkSize : DEFAULT_CHUNK) {}

void CBinaryStream::write(const void* data, size_t n) {
    if (n == 0) return;
    const size_t used = m_written.size();
    if (m_written.capacity() - used < n) {
        // The larger of twice the bytes written so far, n and the chunk size.
        size_t grow = std::max({used * 2, n, m_chunkSize});
        m_written.reserve(used + grow);
    }
    // Fits in the reserved capacity, so this resize does not reallocate.
    m_written.resize(used + n);
    std::memcpy(m_written.data() + used, data, n);
}

void CBinaryStream::writeUInt32(uint32_t v) {
    // Least significant byte first, whatever the host byte order.
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    write(b, 4);
}

void CBinaryStream::writeFloat(float v) {
    uint32_t bits;
    // Copies the bit pattern without conversion, so the float comes back bit for bit.
    std::memcpy(&bits, &v, 4);
    writeUInt32(bits);
}

void CBinaryStream::writeString(const std::string& s) {
    writeInt32(static_cast<int32_t>(s.size()));
    write(s.data(), s.size());
}

CMemory CBinaryStream::finish() {
    // Reassigned because a moved-from vector is in an unspecified state; the next write starts
    // from empty.
    CMemory out(std::move(m_written));
    m_written = {};
    return out;
}

void CBinaryStream::attach(CMemory source) {
    m_source = std::move(source);
    m_readPos = 0;
}

bool CBinaryStream::read(void* dest, size_t n) {
    // remaining() is 0 once a seek passes the end, so any nonzero read fails there.
    if (n > remaining()) return true;
    // A zero-length read copies nothing, so dest is never touched.
    if (n) std::memcpy(dest, m_source.data() + m_readPos, n);
    m_readPos += n;
    return false;
}

bool CBinaryStream::readUInt32(uint32_t& v) {
    uint8_t b[4];
    if (read(b, 4)) return true;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return false;
}

bool CBinaryStream::readInt32(int32_t& v) {
    uint32_t u;
    if (readUInt32(u)) return true;
    v = static_cast<int32_t>(u);
    return false;
}

bool CBinaryStream::readFloat(float& v) {
    uint32_t u;
    if (readUInt32(u)) return true;
    std::memcpy(&v, &u, 4);
    return false;
}

}  // namespace solvane
