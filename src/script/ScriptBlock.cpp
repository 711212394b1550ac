// The compact element storage: one allocation per block holding the name and the sorted
// attributes, decoded on the fly by lookups and iteration.
#include "script/ScriptBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace solvane {

namespace {

constexpr size_t LENGTH_BYTES = sizeof(uint32_t);

uint32_t ReadLength(const char* p) {
    uint32_t n;
    std::memcpy(&n, p, LENGTH_BYTES);
    return n;
}

// Names, keys and most values are a few bytes long: two overlapping fixed-size copies cost less
// than a call into the library's general copy.
void CopyBytes(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

char* WriteString(char* p, std::string_view s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    std::memcpy(p, &n, LENGTH_BYTES);
    CopyBytes(p + LENGTH_BYTES, s.data(), n);
    return p + LENGTH_BYTES + n;
}

void AppendEscapingCommas(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == ',') out += '\\';
        out += c;
    }
}

}  // namespace

// ---- iterator ----

CScriptBlock::const_iterator::const_iterator(const char* at, const char* end) : m_at(at), m_end(end) {
    decode();
}

void CScriptBlock::const_iterator::decode() {
    if (m_at == nullptr || m_at >= m_end) {
        m_at = m_end;
        m_current = {};
        return;
    }
    const char* p = m_at;
    const uint32_t keyLength = ReadLength(p);
    p += LENGTH_BYTES;
    m_current.key = std::string_view(p, keyLength);
    p += keyLength;
    const uint32_t valueLength = ReadLength(p);
    p += LENGTH_BYTES;
    m_current.value = std::string_view(p, valueLength);
    m_next = p + valueLength;
}

CScriptBlock::const_iterator& CScriptBlock::const_iterator::operator++() {
    m_at = m_next;
    decode();
    return *this;
}

// ---- construction ----

namespace {

// Sorts by key, keeping for a repeated key the value written last. Elements have a handful of
// attributes, so an insertion sort on a stack buffer beats allocating for std::stable_sort; a
// damaged script with thousands of them must not take quadratic time, though.
template <class EMIT>
void WithSorted(const CScriptBlock::ATTRIBUTE_LIST& attributes, EMIT&& emit) {
    constexpr size_t SMALL = 16;
    if (attributes.size() > SMALL) {
        std::vector<CScriptBlock::TAttribute> sorted;
        sorted.reserve(attributes.size());
        for (const auto& [key, value] : attributes)
            sorted.push_back({key, value});
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const CScriptBlock::TAttribute& a, const CScriptBlock::TAttribute& b) {
                             return a.key < b.key;
                         });
        size_t count = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (count > 0 && sorted[count - 1].key == sorted[i].key) {
                sorted[count - 1] = sorted[i];  // later wins
            } else {
                sorted[count++] = sorted[i];
            }
        }
        emit(sorted.data(), count);
        return;
    }
    CScriptBlock::TAttribute small[SMALL];
    CScriptBlock::TAttribute* sorted = small;
    size_t count = 0;
    for (const auto& [key, value] : attributes) {
        const std::string_view k = key;
        size_t at = count;
        while (at > 0 && k < sorted[at - 1].key)
            --at;
        if (at > 0 && sorted[at - 1].key == k) {
            sorted[at - 1].value = value;  // later wins
            continue;
        }
        for (size_t i = count; i > at; --i)
            sorted[i] = sorted[i - 1];
        sorted[at] = {k, value};
        ++count;
    }
    emit(sorted, count);
}

}  // namespace

namespace {

// The storage of an "@" element without attributes, shared by all of them: total size and
// source offset 13, name length 1, the name.
struct alignas(8) TClickCommandStorage {
    uint32_t words[3] = {3 * LENGTH_BYTES + 1, 3 * LENGTH_BYTES + 1, 1};
    char name = '@';
};
const TClickCommandStorage CLICK_COMMAND_STORAGE;

const char* ClickCommandStorage() {
    return reinterpret_cast<const char*>(&CLICK_COMMAND_STORAGE);
}

}  // namespace

CScriptBlock::CScriptBlock(std::string_view name, int32_t line) : m_line(line) {
    if (name == "@") {
        m_data.share(ClickCommandStorage());
    } else {
        rebuild(name, nullptr, 0, {});
    }
}

CScriptBlock::CScriptBlock(std::string_view name, const ATTRIBUTE_LIST& attributes, int32_t line)
    : m_line(line) {
    WithSorted(attributes, [&](const TAttribute* sorted, size_t count) { rebuild(name, sorted, count, {}); });
}

CScriptBlock::CScriptBlock(std::string_view name, std::string_view key, std::string_view value, int32_t line)
    : m_line(line) {
    const TAttribute only{key, value};
    rebuild(name, &only, 1, {});
}

CScriptBlock::CScriptBlock(CBlockArena& arena, std::string_view name, const ATTRIBUTE_LIST& attributes,
                           int32_t line)
    : m_line(line) {
    WithSorted(attributes,
               [&](const TAttribute* sorted, size_t count) { rebuild(name, sorted, count, {}, &arena); });
}

CScriptBlock::CScriptBlock(CBlockArena& arena, std::string_view name, std::string_view key,
                           std::string_view value, int32_t line)
    : m_line(line) {
    const TAttribute only{key, value};
    rebuild(name, &only, 1, {}, &arena);
}

CScriptBlock::CScriptBlock(TRelocate, CScriptBlock&& o) noexcept
    : m_data(std::move(o.m_data)), m_line(o.m_line), m_dollar(o.m_dollar) {}

CScriptBlock::CScriptBlock(const CScriptBlock& o) {
    copyFrom(o);
}

void CScriptBlock::copyFrom(const CScriptBlock& o) {
    m_line = o.m_line;
    m_dollar = o.m_dollar;
    if (o.m_data.shared()) {
        m_data.share(o.m_data.get());
    } else if (o.m_data) {
        const uint32_t n = o.size();
        auto bytes = std::make_unique_for_overwrite<char[]>(n);
        std::memcpy(bytes.get(), o.m_data.get(), n);
        m_data.own(std::move(bytes));
    } else {
        m_data.reset();
    }
}

CScriptBlock CScriptBlock::View(const CScriptBlock& o) {
    CScriptBlock out;
    out.makeView(o);
    return out;
}

void CScriptBlock::makeView(const CScriptBlock& o) {
    if (this == &o) return;
    m_line = o.m_line;
    m_dollar = o.m_dollar;
    if (o.m_data.shared()) {
        m_data.share(o.m_data.get());
    } else if (o.m_data) {
        m_data.view(o.m_data.get());
    } else {
        m_data.reset();
    }
}

// A moved view becomes a copy: whoever moves an element away (into a queue, a handler slot) may
// keep it longer than the block it views. So does a block in a script's arena, which may be moved
// out of the script.
CScriptBlock::CScriptBlock(CScriptBlock&& o) noexcept {
    *this = std::move(o);
}

CScriptBlock& CScriptBlock::operator=(const CScriptBlock& o) {
    if (this != &o) {
        CScriptBlock copy(o);
        *this = std::move(copy);
    }
    return *this;
}

CScriptBlock& CScriptBlock::operator=(CScriptBlock&& o) noexcept {
    if (this == &o) return *this;
    if (o.m_data.viewed() || o.m_data.pooled()) {
        copyFrom(o);
    } else {
        m_data = std::move(o.m_data);
        m_line = o.m_line;
        m_dollar = o.m_dollar;
    }
    return *this;
}

// ---- storage ----

namespace {

constexpr size_t TOTAL_AT = 0;
constexpr size_t SOURCE_AT = LENGTH_BYTES;
constexpr size_t NAME_AT = 2 * LENGTH_BYTES;

}  // namespace

uint32_t CScriptBlock::header(size_t at) const {
    return ReadLength(m_data.get() + at);
}

void CScriptBlock::rebuild(std::string_view name, const TAttribute* sorted, size_t count,
                           std::string_view source, CBlockArena* arena) {
    if (name.empty() && count == 0 && source.empty()) {
        m_data.reset();
        m_dollar = false;
        return;
    }
    size_t total = NAME_AT + LENGTH_BYTES + name.size();
    bool dollar = false;
    for (size_t i = 0; i < count; ++i) {
        total += 2 * LENGTH_BYTES + sorted[i].key.size() + sorted[i].value.size();
        dollar = dollar || (!sorted[i].value.empty() && sorted[i].value[0] == '$');
    }
    const size_t sourceAt = total;
    total += source.size();
    if (total > std::numeric_limits<uint32_t>::max()) throw std::length_error("script element too large");
    // The views may point into the old storage, so it is replaced only after the copy.
    std::unique_ptr<char[]> owned;
    char* data = arena != nullptr ? arena->allocate(total) : nullptr;
    if (data == nullptr) {
        owned = std::make_unique_for_overwrite<char[]>(total);
        data = owned.get();
    }
    const uint32_t header[2] = {static_cast<uint32_t>(total), static_cast<uint32_t>(sourceAt)};
    std::memcpy(data, header, sizeof header);
    char* p = WriteString(data + NAME_AT, name);
    for (size_t i = 0; i < count; ++i) {
        p = WriteString(p, sorted[i].key);
        p = WriteString(p, sorted[i].value);
    }
    if (!source.empty()) std::memcpy(p, source.data(), source.size());
    if (owned) {
        m_data.own(std::move(owned));
    } else {
        m_data.pool(data);
    }
    m_dollar = dollar;
}

std::vector<CScriptBlock::TAttribute> CScriptBlock::list() const {
    return std::vector<TAttribute>(begin(), end());
}

const char* CScriptBlock::attributesBegin() const {
    return m_data.get() + NAME_AT + LENGTH_BYTES + header(NAME_AT);
}

const char* CScriptBlock::attributesEnd() const {
    return m_data.get() + header(SOURCE_AT);
}

std::string_view CScriptBlock::sourceView() const {
    if (!m_data) return {};
    return std::string_view(attributesEnd(), header(TOTAL_AT) - header(SOURCE_AT));
}

std::string_view CScriptBlock::name() const {
    if (!m_data) return {};
    return std::string_view(m_data.get() + NAME_AT + LENGTH_BYTES, header(NAME_AT));
}

void CScriptBlock::setName(std::string_view name) {
    rebuild(name, list());
}

std::string CScriptBlock::source() const {
    return std::string(sourceView());
}

void CScriptBlock::setSource(std::string_view source) {
    const std::vector<TAttribute> attributes = list();
    rebuild(name(), attributes.data(), attributes.size(), source);
}

CScriptBlock::const_iterator CScriptBlock::begin() const {
    if (!m_data) return const_iterator();
    return const_iterator(attributesBegin(), attributesEnd());
}

CScriptBlock::const_iterator CScriptBlock::end() const {
    if (!m_data) return const_iterator();
    return const_iterator(attributesEnd(), attributesEnd());
}

// ---- attributes ----

// Handlers look attributes up for every element run, so this walks the encoding directly, and
// the first bytes of two keys, which usually differ, decide without a library call.
bool CScriptBlock::find(std::string_view key, std::string_view& value) const {
    if (!m_data) return false;
    const char* p = attributesBegin();
    const char* const end = attributesEnd();
    const auto first = key.empty() ? 0u : static_cast<unsigned char>(key[0]);
    while (p < end) {
        const uint32_t keyLength = ReadLength(p);
        const char* k = p + LENGTH_BYTES;
        const char* v = k + keyLength;
        const uint32_t valueLength = ReadLength(v);
        v += LENGTH_BYTES;
        int order = 0;
        if (keyLength != 0 && !key.empty() && static_cast<unsigned char>(*k) != first) {
            order = static_cast<unsigned char>(*k) < first ? -1 : 1;
        } else {
            order = std::string_view(k, keyLength).compare(key);
        }
        if (order == 0) {
            value = std::string_view(v, valueLength);
            return true;
        }
        if (order > 0) break;  // sorted: the key cannot come later
        p = v + valueLength;
    }
    return false;
}

bool CScriptBlock::has(std::string_view key) const {
    std::string_view unused;
    return find(key, unused);
}

std::string_view CScriptBlock::get(std::string_view key) const {
    std::string_view value;
    return find(key, value) ? value : std::string_view();
}

void CScriptBlock::set(std::string_view key, std::string_view value, CBlockArena* arena) {
    // The parser sets the jump index of every condition and loop: the list stays on the stack.
    constexpr size_t SMALL = 16;
    TAttribute small[SMALL];
    std::vector<TAttribute> large;
    TAttribute* list = small;
    const size_t count = attributeCount();
    if (count + 1 > SMALL) {
        large.resize(count + 1);
        list = large.data();
    }
    size_t n = 0;
    bool placed = false;
    for (const TAttribute& a : *this) {
        if (!placed) {
            const int order = a.key.compare(key);
            if (order == 0) {
                list[n++] = TAttribute{a.key, value};
                placed = true;
                continue;
            }
            if (order > 0) {
                list[n++] = TAttribute{key, value};
                placed = true;
            }
        }
        list[n++] = a;
    }
    if (!placed) list[n++] = TAttribute{key, value};
    rebuild(name(), list, n, sourceView(), arena);
}

bool CScriptBlock::erase(std::string_view key) {
    std::vector<TAttribute> attributes = list();
    auto at =
        std::find_if(attributes.begin(), attributes.end(), [&](const TAttribute& a) { return a.key == key; });
    if (at == attributes.end()) return false;
    attributes.erase(at);
    rebuild(name(), attributes);
    return true;
}

void CScriptBlock::clearAttributes() {
    rebuild(name(), nullptr, 0, sourceView());
}

// Run for every element whose values hold `$`, so it sizes and writes the new storage straight
// from the old one, in two walks, without gathering the attributes first.
void CScriptBlock::replaceValues(const std::string_view* values, size_t count) {
    if (!m_data) return;  // no attributes, nothing to replace
    const char* const from = attributesBegin();
    const char* const to = attributesEnd();
    const std::string_view name = this->name();
    const std::string_view source = sourceView();
    if (from == to && name.empty() && source.empty()) {
        m_data.reset();
        m_dollar = false;
        return;
    }
    struct TEntry {
        std::string_view key;
        std::string_view value;
    };
    // Decodes the attribute at `p` with its new value; returns the next one.
    const auto entryAt = [&](const char* p, size_t index, TEntry& e) {
        const uint32_t keyLength = ReadLength(p);
        e.key = std::string_view(p + LENGTH_BYTES, keyLength);
        const char* v = p + LENGTH_BYTES + keyLength;
        const uint32_t valueLength = ReadLength(v);
        v += LENGTH_BYTES;
        e.value = index < count ? values[index] : std::string_view(v, valueLength);
        return v + valueLength;
    };
    size_t total = NAME_AT + LENGTH_BYTES + name.size();
    bool dollar = false;
    TEntry e;
    size_t index = 0;
    for (const char* p = from; p < to; ++index) {
        p = entryAt(p, index, e);
        total += 2 * LENGTH_BYTES + e.key.size() + e.value.size();
        dollar = dollar || (!e.value.empty() && e.value[0] == '$');
    }
    const size_t sourceAt = total;
    total += source.size();
    if (total > std::numeric_limits<uint32_t>::max()) throw std::length_error("script element too large");
    // The values may point into the old storage, which goes only after the copy.
    auto data = std::make_unique_for_overwrite<char[]>(total);
    const uint32_t header[2] = {static_cast<uint32_t>(total), static_cast<uint32_t>(sourceAt)};
    std::memcpy(data.get(), header, sizeof header);
    char* out = WriteString(data.get() + NAME_AT, name);
    index = 0;
    for (const char* p = from; p < to; ++index) {
        p = entryAt(p, index, e);
        out = WriteString(out, e.key);
        out = WriteString(out, e.value);
    }
    if (!source.empty()) std::memcpy(out, source.data(), source.size());
    m_data.own(std::move(data));
    m_dollar = dollar;
}

void CScriptBlock::setAttributes(const ATTRIBUTE_LIST& attributes) {
    WithSorted(attributes,
               [&](const TAttribute* sorted, size_t count) { rebuild(name(), sorted, count, sourceView()); });
}

size_t CScriptBlock::attributeCount() const {
    return static_cast<size_t>(std::distance(begin(), end()));
}

std::map<std::string, std::string> CScriptBlock::attributes() const {
    std::map<std::string, std::string> out;
    for (const TAttribute& a : *this)
        out.emplace(a.key, a.value);
    return out;
}

// ---- forms ----

std::string CScriptBlock::textForm() const {
    std::string out = "[";
    out += name();
    for (const TAttribute& a : *this) {
        out += ' ';
        out += a.key;
        out += "=\"";
        out += a.value;
        out += '"';
    }
    out += ']';
    return out;
}

std::string CScriptBlock::listForm() const {
    std::string out;
    AppendEscapingCommas(out, name());
    for (const TAttribute& a : *this) {
        out += ',';
        AppendEscapingCommas(out, a.key);
        out += ',';
        AppendEscapingCommas(out, a.value);
    }
    return out;
}

size_t CScriptBlock::heapBytes() const {
    return m_data.borrowed() ? 0 : size();  // arena bytes are counted with their script
}

bool CScriptBlock::operator==(const CScriptBlock& o) const {
    // The encoding is canonical (sorted, unique keys; no storage for an empty element), so equal
    // contents give equal bytes.
    return m_line == o.m_line &&
           std::string_view(m_data.get(), size()) == std::string_view(o.m_data.get(), o.size());
}

// ---- serialisation ----

void CScriptBlock::save(CSerializer& s) const {
    s.putField(2, m_line);
    s.putField(3, std::string(name()));
    s.putField(4);
    s.put(static_cast<int32_t>(attributeCount()));
    for (const TAttribute& a : *this) {
        s.put(std::string(a.key));
        s.put(std::string(a.value));
    }
}

void CScriptBlock::load(CSerializer& s) {
    s.getField(2, m_line);
    std::string name;
    if (s.getField(3, name)) setName(name);
    std::map<std::string, std::string> attributes;
    if (s.getField(4, attributes)) {
        std::vector<TAttribute> sorted;
        sorted.reserve(attributes.size());
        for (const auto& [k, v] : attributes)
            sorted.push_back({k, v});
        rebuild(this->name(), sorted.data(), sorted.size(), sourceView());
    }
}

// ---- arena ----

namespace {

// The kept pieces, shared by every thread that parses. Each kept piece starts with a header
// holding its real size, which may exceed what was asked for.
class CKeptPieces {
public:
    static constexpr size_t HEADER = alignof(std::max_align_t);

    // Never destroyed: scripts held by other statics may go after it at exit.
    static CKeptPieces& Get() {
        static CKeptPieces* const kept = new CKeptPieces;
        return *kept;
    }
    // The smallest kept piece of at least `bytes` and at most twice that, or a new one.
    char* take(size_t bytes) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            size_t best = m_pieces.size();
            for (size_t i = 0; i < m_pieces.size(); ++i) {
                const size_t size = m_pieces[i].size;
                if (size >= bytes && size / 2 <= bytes &&
                    (best == m_pieces.size() || size < m_pieces[best].size))
                    best = i;
            }
            if (best != m_pieces.size()) {
                char* piece = m_pieces[best].piece;
                m_bytes -= m_pieces[best].size;
                m_pieces[best] = m_pieces.back();
                m_pieces.pop_back();
                return piece;
            }
        }
        char* piece = static_cast<char*>(::operator new(HEADER + bytes));
        std::memcpy(piece, &bytes, sizeof bytes);
        return piece;
    }
    void keep(char* piece) noexcept {
        size_t size;
        std::memcpy(&size, piece, sizeof size);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bytes + size <= KeptMemory::KEPT_BYTES) {
                try {
                    m_pieces.push_back({piece, size});
                    m_bytes += size;
                    return;
                } catch (const std::bad_alloc&) {
                    // not kept: freed below
                }
            }
        }
        ::operator delete(piece);
    }

private:
    struct TPiece {
        char* piece;
        size_t size;
    };
    std::mutex m_mutex;
    std::vector<TPiece> m_pieces;
    size_t m_bytes = 0;
};

}  // namespace

void* KeptMemory::Allocate(size_t bytes) {
    if (bytes < KEPT_FROM) return ::operator new(bytes);
    return CKeptPieces::Get().take(bytes) + CKeptPieces::HEADER;
}

void KeptMemory::Free(void* p, size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < KEPT_FROM) {
        ::operator delete(p);
        return;
    }
    CKeptPieces::Get().keep(static_cast<char*>(p) - CKeptPieces::HEADER);
}

CBlockArena& CBlockArena::operator=(CBlockArena&& o) noexcept {
    if (this != &o) {
        release();
        m_chunks = std::move(o.m_chunks);
        m_at = std::exchange(o.m_at, nullptr);
        m_left = std::exchange(o.m_left, 0);
        m_nextChunk = std::exchange(o.m_nextChunk, FIRST_CHUNK);
        m_bytes = std::exchange(o.m_bytes, 0);
    }
    return *this;
}

CBlockArena::~CBlockArena() {
    release();
}

void CBlockArena::release() {
    // Chunks double from the first size, so the largest ones are those from this index on.
    size_t size = FIRST_CHUNK;
    for (char* chunk : m_chunks) {
        KeptMemory::Free(chunk, size);
        if (size < LARGEST_CHUNK) size *= 2;
    }
    m_chunks.clear();
    m_at = nullptr;
    m_left = 0;
    m_nextChunk = FIRST_CHUNK;
    m_bytes = 0;
}

char* CBlockArena::allocate(size_t n) {
    if (n > LARGEST_PIECE) return nullptr;
    n = (n + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    if (n > m_left) {
        // The tail of the old chunk is left unused; it is smaller than a piece.
        const size_t size = m_nextChunk;
        m_chunks.reserve(m_chunks.size() + 1);  // no chunk is lost if this throws
        m_chunks.push_back(static_cast<char*>(KeptMemory::Allocate(size)));
        m_at = m_chunks.back();
        m_left = size;
        m_bytes += size;
        if (m_nextChunk < LARGEST_CHUNK) m_nextChunk *= 2;
    }
    char* out = m_at;
    m_at += n;
    m_left -= n;
    return out;
}

// ---- script ----

void CScript::append(CScriptBlock&& block) {
    if (blocks.size() == blocks.capacity()) {
        BLOCKS grown;
        grown.reserve(blocks.capacity() < 16 ? 16 : blocks.capacity() * 2);
        for (CScriptBlock& b : blocks)
            grown.emplace_back(CScriptBlock::TRelocate{}, std::move(b));
        blocks = std::move(grown);
    }
    blocks.emplace_back(CScriptBlock::TRelocate{}, std::move(block));
}

void CScript::shrink() {
    if (blocks.size() == blocks.capacity()) return;
    BLOCKS exact;
    exact.reserve(blocks.size());
    for (CScriptBlock& b : blocks)
        exact.emplace_back(CScriptBlock::TRelocate{}, std::move(b));
    blocks = std::move(exact);
}

size_t CScript::memoryBytes() const {
    size_t n = sizeof(CScript) + blocks.capacity() * sizeof(CScriptBlock) + arena.bytes();
    for (const CScriptBlock& b : blocks)
        n += b.heapBytes();
    // A map node: three links, a colour word, the string object and the index.
    constexpr size_t NODE = 4 * sizeof(void*) + sizeof(std::string) + sizeof(int64_t);
    for (const auto& label : labels) {
        n += NODE;
        if (label.first.capacity() > 15) n += label.first.capacity() + 1;
    }
    return n;
}

}  // namespace solvane
