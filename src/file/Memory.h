// A read-only view into a shared byte array; several views may share one array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace solvane {

// Holds a window, an offset and a size, over an immutable byte vector owned through a shared
// pointer, so many slices keep one array alive without copying it. The vector constructor covers
// the whole array. A default object has no array: data() is null and size is zero. toVector copies
// just the window.
class CMemory {
public:
    CMemory() = default;
    explicit CMemory(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))), m_size(m_bytes->size()) {}
    CMemory(std::shared_ptr<const std::vector<uint8_t>> bytes, size_t offset, size_t size)
        : m_bytes(std::move(bytes)), m_offset(offset), m_size(size) {}

    const uint8_t* data() const { return m_bytes ? m_bytes->data() + m_offset : nullptr; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::vector<uint8_t> toVector() const { return std::vector<uint8_t>(data(), data() + m_size); }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    size_t m_offset = 0;
    size_t m_size = 0;
};

}  // namespace solvane
