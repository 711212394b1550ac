// Version 0 archives built byte by byte, so that tests of the file layer do not depend on the
// archive writer: "pf0", the entry count, 268-byte records (260-byte name, offset, size), the data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace solvane::test {

inline std::string VersionZeroArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "pf0";
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(static_cast<uint32_t>(entries.size()));
    uint32_t offset = static_cast<uint32_t>(7 + 268 * entries.size());
    for (const auto& [name, data] : entries) {
        std::string field = name;
        field.resize(260, '\0');
        out += field;
        put32(offset);
        put32(static_cast<uint32_t>(data.size()));
        offset += static_cast<uint32_t>(data.size());
    }
    for (const auto& e : entries) out += e.second;
    return out;
}

}  // namespace solvane::test
