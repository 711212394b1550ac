// The table from tag name to handler, filled once when the engine is created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solvane {

class CSolvane;
class CScriptBlock;

class CTagTable {
public:
    // A handler receives its own copy of the element (after `$` expansion) and the replay flag.
    using HANDLER = void (*)(CSolvane& engine, CScriptBlock& block, bool replay);

    // Registering a name again replaces its handler.
    void add(std::string_view name, HANDLER handler);
    HANDLER find(std::string_view name) const;
    size_t size() const { return m_count; }
    std::vector<std::string> names() const;

    // h = 0; for each byte c: h ^= c + 0x9E3779B9 + (h << 6) + (h >> 2), on 32-bit unsigned values.
    static uint32_t Hash(std::string_view name);

private:
    struct TSlot {
        std::string name;
        uint32_t hash = 0;
        HANDLER handler = nullptr;
    };
    void grow();

    std::vector<TSlot> m_slots = std::vector<TSlot>(256);  // open addressing, power-of-two size
    size_t m_count = 0;
};

}  // namespace solvane
