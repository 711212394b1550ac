// A growable little-endian byte stream with independent write and read sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file/Memory.h"

namespace solvane {

class CBinaryStream {
public:
    static constexpr size_t DEFAULT_CHUNK = 1024;

    explicit CBinaryStream(size_t chunkSize = DEFAULT_CHUNK);
    explicit CBinaryStream(CMemory source) { attach(std::move(source)); }

    // Write side.
    void write(const void* data, size_t n);
    void writeInt32(int32_t v) { writeUInt32(static_cast<uint32_t>(v)); }
    void writeUInt32(uint32_t v);
    void writeFloat(float v);
    void writeByte(uint8_t v) { write(&v, 1); }
    void writeString(const std::string& s);  // int32 length, then the bytes
    size_t writePosition() const { return m_written.size(); }
    // Hands out everything written so far as one view and empties the write side.
    CMemory finish();

    // Read side.
    void attach(CMemory source);
    // Copies n bytes and advances; when fewer than n remain nothing is copied and true (failure)
    // is returned, so a truncated source leaves the destination untouched.
    [[nodiscard]] bool read(void* dest, size_t n);
    [[nodiscard]] bool readInt32(int32_t& v);
    [[nodiscard]] bool readUInt32(uint32_t& v);
    [[nodiscard]] bool readFloat(float& v);
    [[nodiscard]] bool readByte(uint8_t& v) { return read(&v, 1); }
    size_t readPosition() const { return m_readPos; }
    void seek(size_t position) { m_readPos = position; }
    size_t sourceSize() const { return m_source.size(); }
    size_t remaining() const { return m_readPos < m_source.size() ? m_source.size() - m_readPos : 0; }
    const CMemory& source() const { return m_source; }

private:
    std::vector<uint8_t> m_written;
    size_t m_chunkSize = DEFAULT_CHUNK;
    CMemory m_source;
    size_t m_readPos = 0;
};

}  // namespace solvane
