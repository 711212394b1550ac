// Reader and writer of the compiled script form. The reader trusts no count or length: each is
// measured against the bytes that remain before anything is allocated.
#include "script/CompiledScript.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace solvane {

namespace {

constexpr size_t BODY_OFFSET = 5;
// The smallest records: a label (type, name length, zero byte) and a block (and line, count).
constexpr size_t MIN_RECORD_BYTES = 4 + 4 + 1;
constexpr size_t MIN_BLOCK_TAIL_BYTES = 4 + 4;
// An attribute: key length, key zero byte, value length, value zero byte.
constexpr size_t MIN_ATTRIBUTE_BYTES = 4 + 1 + 4 + 1;

class CReader {
public:
    explicit CReader(std::string_view data) : m_data(data) {}

    size_t remaining() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
    bool damaged() const { return m_damaged; }

    // Past the end a read yields zero and marks the data as damaged.
    int32_t int32() {
        if (remaining() < 4) {
            m_pos = m_data.size();
            m_damaged = true;
            return 0;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(m_data.data() + m_pos);
        m_pos += 4;
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }

    // A length, then that many bytes and a zero byte; the string ends at its first zero byte.
    bool string(std::string& out) {
        const int32_t n = int32();
        if (m_damaged || n < 0 || static_cast<size_t>(n) + 1 > remaining()) {
            m_damaged = true;
            return false;
        }
        const std::string_view bytes = m_data.substr(m_pos, static_cast<size_t>(n));
        out.assign(bytes.substr(0, bytes.find('\0')));
        m_pos += static_cast<size_t>(n) + 1;
        return true;
    }

    // A count whose elements, each at least `minBytes` long, must fit into what remains.
    bool count(size_t minBytes, int32_t& out) {
        out = int32();
        if (m_damaged || out < 0 || static_cast<size_t>(out) > remaining() / minBytes) {
            m_damaged = true;
            return false;
        }
        return true;
    }

private:
    std::string_view m_data;
    size_t m_pos = BODY_OFFSET;
    bool m_damaged = false;
};

void PutInt32(std::string& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                           static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    out.append(bytes, 4);
}

void PutString(std::string& out, std::string_view s) {
    PutInt32(out, static_cast<int32_t>(s.size()));
    out.append(s);
    out += '\0';
}

}  // namespace

bool CCompiledScript::IsCompiled(std::string_view data) {
    return data.size() >= 3 && data.substr(0, 3) == "SSB" && (data.size() < 5 || data[4] == '\0');
}

bool CCompiledScript::Read(std::string_view data, CScript& out) {
    out = CScript();
    CReader in(data);
    if (data.size() <= BODY_OFFSET) return false;  // no body: an empty script
    int32_t count = 0;
    // A count larger than the records that could fit is damage, but the records that are there
    // are still read.
    const int32_t declared = in.int32();
    const size_t fit = in.remaining() / MIN_RECORD_BYTES;
    bool damaged = declared < 0 || static_cast<size_t>(declared) > fit;
    count = declared < 0 ? 0 : (static_cast<size_t>(declared) > fit ? static_cast<int32_t>(fit) : declared);

    std::vector<std::pair<std::string, std::string>> attributes;
    std::string name, key, value;
    for (int32_t i = 0; i < count; ++i) {
        if (in.remaining() < MIN_RECORD_BYTES) {
            damaged = true;
            break;
        }
        const int32_t type = in.int32();
        if (!in.string(name)) break;
        if (type == RECORD_LABEL) {
            out.labels[name] = static_cast<int32_t>(out.blocks.size());
            continue;
        }
        if (type != RECORD_BLOCK) continue;
        if (in.remaining() < MIN_BLOCK_TAIL_BYTES) {
            damaged = true;
            break;
        }
        const int32_t line = in.int32();
        int32_t attributeCount = 0;
        if (!in.count(MIN_ATTRIBUTE_BYTES, attributeCount)) break;
        attributes.clear();
        for (int32_t a = 0; a < attributeCount; ++a) {
            if (!in.string(key) || !in.string(value)) break;
            attributes.emplace_back(std::move(key), std::move(value));
        }
        if (in.damaged()) break;
        out.blocks.emplace_back(name, attributes, line);
    }
    out.blocks.shrink_to_fit();
    return damaged || in.damaged();
}

std::string CCompiledScript::Write(const CScript& script) {
    std::string out = "SSB";
    out += '\0';  // not examined by the reader
    out += '\0';  // must be zero
    const int32_t blocks = static_cast<int32_t>(script.blocks.size());
    std::multimap<int32_t, const std::string*> labelsAt;
    for (const auto& label : script.labels) {
        if (label.second >= 0 && label.second <= blocks) labelsAt.emplace(label.second, &label.first);
    }
    PutInt32(out, static_cast<int32_t>(script.blocks.size() + labelsAt.size()));
    auto label = labelsAt.begin();
    for (int32_t i = 0; i <= blocks; ++i) {
        for (; label != labelsAt.end() && label->first == i; ++label) {
            PutInt32(out, RECORD_LABEL);
            PutString(out, *label->second);
        }
        if (i == blocks) break;
        const CScriptBlock& block = script.blocks[static_cast<size_t>(i)];
        PutInt32(out, RECORD_BLOCK);
        PutString(out, block.name());
        PutInt32(out, block.line());
        PutInt32(out, static_cast<int32_t>(block.attributeCount()));
        for (const auto& a : block) {
            PutString(out, a.key);
            PutString(out, a.value);
        }
    }
    return out;
}

}  // namespace solvane
