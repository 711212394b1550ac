// Open-addressing hash table over the tag names, probed linearly.
#include "script/TagTable.h"

namespace solvane {

// Each step wraps modulo 2^32; for "a" (97): h = 0 ^ (97 + 0x9E3779B9 + 0 + 0) = 0x9E377A1A.
uint32_t CTagTable::Hash(std::string_view name) {
    uint32_t h = 0;
    for (unsigned char c : name) h ^= c + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

void CTagTable::add(std::string_view name, HANDLER handler) {
    // Keeps at most half the slots used, so every probe reaches an empty slot; with 256 slots the
    // 129th add doubles to 512 first, even when the name is only being replaced.
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const uint32_t h = Hash(name);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        TSlot& s = m_slots[i];
        // A slot is free when its handler is null.
        if (!s.handler) {
            s = TSlot{std::string(name), h, handler};
            ++m_count;
            return;
        }
        // The stored hash is compared first, so most mismatches skip the string comparison.
        if (s.hash == h && s.name == name) {
            s.handler = handler;
            return;
        }
    }
}

// The first free slot ends the probe; the half-empty table guarantees one is found.
CTagTable::HANDLER CTagTable::find(std::string_view name) const {
    const uint32_t h = Hash(name);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const TSlot& s = m_slots[i];
        if (!s.handler) return nullptr;
        if (s.hash == h && s.name == name) return s.handler;
    }
}

// Names come out in slot order, not in the order they were registered.
std::vector<std::string> CTagTable::names() const {
    std::vector<std::string> out;
    for (const TSlot& s : m_slots)
        if (s.handler) out.push_back(s.name);
    return out;
}

// Doubling keeps the size a power of two so that `& mask` works; every entry is added again
// because its position depends on the mask.
void CTagTable::grow() {
    std::vector<TSlot> old = std::move(m_slots);
    m_slots = std::vector<TSlot>(old.size() * 2);
    m_count = 0;
    for (TSlot& s : old)
        if (s.handler) add(s.name, s.handler);
}

}  // namespace solvane
