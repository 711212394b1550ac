// A read-only CFile over bytes held in memory, for decoding data that never was a file on disk
// (fuzz inputs, benchmark images, in-memory round trips).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file/File.h"

namespace solvane {

class CMemoryFile : public CFile {
public:
    CMemoryFile() = default;
    explicit CMemoryFile(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
    CMemoryFile(const uint8_t* data, size_t size)
        : m_bytes(std::make_shared<const std::vector<uint8_t>>(data, data + size)) {}

    std::shared_ptr<CFile> clone(bool copy) const override {
        auto f = std::make_shared<CMemoryFile>();
        if (copy) f->m_bytes = m_bytes;
        return f;
    }
    // There is no path to open: the bytes are given at construction.
    [[nodiscard]] bool open(const std::string&) override { return true; }
    size_t read(void* buffer, size_t n) override {
        if (!m_bytes || n == 0 || m_pos >= m_bytes->size()) return 0;
        const size_t take = std::min(n, m_bytes->size() - m_pos);
        std::memcpy(buffer, m_bytes->data() + m_pos, take);
        m_pos += take;
        return take;
    }
    bool seek(int64_t offset, int origin) override {
        if (!m_bytes) return false;
        int64_t base = 0;
        if (origin == SEEK_FROM_CURRENT)
            base = static_cast<int64_t>(m_pos);
        else if (origin == SEEK_FROM_END)
            base = static_cast<int64_t>(m_bytes->size());
        else if (origin != SEEK_FROM_START)
            return false;
        // Like a disk file, a position past the end is allowed; a negative one is not.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return false;
        m_pos = static_cast<size_t>(base + offset);
        return true;
    }
    int64_t tell() const override { return m_bytes ? static_cast<int64_t>(m_pos) : -1; }
    int64_t size() const override { return m_bytes ? static_cast<int64_t>(m_bytes->size()) : -1; }
    void close() override {
        m_bytes.reset();
        m_pos = 0;
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    size_t m_pos = 0;
};

}  // namespace solvane
