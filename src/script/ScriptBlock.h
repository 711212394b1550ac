// One script element (a tag, a run of text, a hidden jump) and a parsed script: the elements in
// source order with the label table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/Serializer.h"

namespace solvane {

// The largest chunks of script arenas are kept when their script goes and handed to the next
// scripts, up to a bound for the process: giving a large script's memory back to the system only
// to fault it in again for the next one cost more than parsing it.
namespace KeptMemory {
// Pieces from this size on are kept; smaller ones come from the heap as usual.
constexpr size_t KEPT_FROM = 256 * 1024;
constexpr size_t KEPT_BYTES = 32 * 1024 * 1024;
// `bytes` aligned for any object; Free takes the same size back.
void* Allocate(size_t bytes);
void Free(void* p, size_t bytes) noexcept;
}  // namespace KeptMemory

// Bytes for the elements of one parsed script, handed out from a few large chunks: a script has
// hundreds of thousands of elements, and one heap allocation each was a third of the parse time.
// The chunks never move, so the arena may move with its script; a copy starts empty, because
// copied elements own their bytes.
class CBlockArena {
public:
    CBlockArena() = default;
    CBlockArena(const CBlockArena&) {}
    // The elements assigned alongside become copies of their own, so the chunks stay as they are.
    CBlockArena& operator=(const CBlockArena&) { return *this; }
    CBlockArena(CBlockArena&&) noexcept = default;
    CBlockArena& operator=(CBlockArena&& o) noexcept;
    ~CBlockArena();

    // `n` bytes aligned to ALIGNMENT, valid while the arena lives; null when `n` is too large for a
    // chunk, and the caller allocates on its own.
    char* allocate(size_t n);
    // The bytes of all chunks, for memory accounting.
    size_t bytes() const { return m_bytes; }

    static constexpr size_t ALIGNMENT = 4;
    // Chunks start small, so that a short script costs little, and double up to the largest size.
    static constexpr size_t FIRST_CHUNK = 4 * 1024;
    static constexpr size_t LARGEST_CHUNK = 256 * 1024;
    // A larger element gets an allocation of its own rather than waste a chunk's tail.
    static constexpr size_t LARGEST_PIECE = 4 * 1024;

private:
    void release();

    std::vector<char*> m_chunks;  // sizes: FIRST_CHUNK, doubling up to LARGEST_CHUNK
    char* m_at = nullptr;         // free bytes of the newest chunk
    size_t m_left = 0;
    size_t m_nextChunk = FIRST_CHUNK;
    size_t m_bytes = 0;
};

// The name, the attributes and the Lua source live in one allocation, the attributes sorted by
// byte-wise key comparison with each key once. A parsed script holds hundreds of thousands of
// these, so a map node and a string object per attribute would cost several times the script's
// own size.
class CScriptBlock : public ISerializable {
public:
    struct TAttribute {
        std::string_view key;
        std::string_view value;
    };
    // Unsorted input; a repeated key keeps the value that comes last.
    using ATTRIBUTE_LIST = std::vector<std::pair<std::string, std::string>>;

    // Walks the attributes in key order. Views stay valid until the block is changed or destroyed.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TAttribute;
        using difference_type = std::ptrdiff_t;
        using pointer = const TAttribute*;
        using reference = const TAttribute&;

        const_iterator() = default;
        reference operator*() const { return m_current; }
        pointer operator->() const { return &m_current; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_at == o.m_at; }
        bool operator!=(const const_iterator& o) const { return m_at != o.m_at; }

    private:
        friend class CScriptBlock;
        const_iterator(const char* at, const char* end);
        void decode();

        const char* m_at = nullptr;
        const char* m_end = nullptr;
        const char* m_next = nullptr;
        TAttribute m_current;
    };

    CScriptBlock() = default;
    explicit CScriptBlock(std::string_view name, int32_t line = 0);
    CScriptBlock(std::string_view name, const ATTRIBUTE_LIST& attributes, int32_t line);
    // An element with one attribute (a text run's "data"), without building a list.
    CScriptBlock(std::string_view name, std::string_view key, std::string_view value, int32_t line);
    // The same two, with the bytes taken from the script's arena: the block must stay in that
    // script (copying or moving it makes a block of its own, see TRelocate).
    CScriptBlock(CBlockArena& arena, std::string_view name, const ATTRIBUTE_LIST& attributes, int32_t line);
    CScriptBlock(CBlockArena& arena, std::string_view name, std::string_view key, std::string_view value,
                 int32_t line);
    // Moves a block to another place in the same script, keeping bytes that live in its arena;
    // any other move of such a block copies them.
    struct TRelocate {};
    CScriptBlock(TRelocate, CScriptBlock&& o) noexcept;
    CScriptBlock(const CScriptBlock& o);
    CScriptBlock(CScriptBlock&& o) noexcept;
    // A block that reads `o`'s bytes without copying them: only for an element that is used while
    // `o` is known to stay alive and unchanged (the interpreter runs a script element this way).
    // Copying or moving the view makes a block of its own, so nothing kept outlives `o`.
    static CScriptBlock View(const CScriptBlock& o);
    // Turns this block into such a view (assigning a view would copy it).
    void makeView(const CScriptBlock& o);
    CScriptBlock& operator=(const CScriptBlock& o);
    CScriptBlock& operator=(CScriptBlock&& o) noexcept;
    ~CScriptBlock() override = default;

    // "print" for text, "@" for the click command, the tag name otherwise; "" for no element.
    std::string_view name() const;
    void setName(std::string_view name);
    // 1-based source line; 0 for hidden jumps; the negated Lua line for elements made by Lua.
    int32_t line() const { return m_line; }
    void setLine(int32_t line) { m_line = line; }
    // The Lua source of an element made by Lua, "" otherwise. Copied with the block, not saved.
    std::string source() const;
    void setSource(std::string_view source);

    bool has(std::string_view key) const;
    // The value, "" when the key is absent.
    std::string_view get(std::string_view key) const;
    [[nodiscard]] bool find(std::string_view key, std::string_view& value) const;
    // With an arena, the new bytes come from it (the block must belong to that arena's script).
    void set(std::string_view key, std::string_view value, CBlockArena* arena = nullptr);
    // True when the key was there.
    bool erase(std::string_view key);
    void clearAttributes();
    void setAttributes(const ATTRIBUTE_LIST& attributes);
    // New values for the attributes in key order, rebuilding once; attributes past `count` keep
    // theirs. The views may point into this block.
    void replaceValues(const std::string_view* values, size_t count);
    // Whether some value starts with '$', which the interpreter expands; kept with the storage so
    // that the many elements without one skip the scan.
    bool hasDollarValue() const { return m_dollar; }
    size_t attributeCount() const;
    bool hasAttributes() const { return begin() != end(); }
    const_iterator begin() const;
    const_iterator end() const;
    // A copy as an ordered map.
    std::map<std::string, std::string> attributes() const;

    // "[name key="value" …]" with values as they are; for log lines.
    std::string textForm() const;
    // "name,key,value,…" with every comma inside the name, a key or a value written as "\,"; for
    // the string functions scripts use to look at recorded elements.
    std::string listForm() const;

    // Heap bytes owned by this block, for memory accounting.
    size_t heapBytes() const;

    // Same name, line, source and attributes.
    bool operator==(const CScriptBlock& o) const;
    bool operator!=(const CScriptBlock& o) const { return !(*this == o); }

    // Field 2 line, field 3 name, field 4 attributes (a string map).
    void save(CSerializer& s) const override;
    void load(CSerializer& s) override;

private:
    // Storage: [u32 total size][u32 offset of the source][u32 name length][name], then per
    // attribute [u32 key length][key][u32 value length][value], then the source bytes. Lengths are
    // in host order and read with memcpy, never unaligned. No storage means an empty name, no
    // attributes and no source.
    void rebuild(std::string_view name, const TAttribute* sorted, size_t count, std::string_view source,
                 CBlockArena* arena = nullptr);
    void rebuild(std::string_view name, const std::vector<TAttribute>& sorted) {
        rebuild(name, sorted.data(), sorted.size(), sourceView());
    }
    std::vector<TAttribute> list() const;
    uint32_t header(size_t at) const;
    uint32_t size() const { return m_data ? header(0) : 0; }
    const char* attributesBegin() const;
    const char* attributesEnd() const;
    std::string_view sourceView() const;

    // Owns its bytes, or points at constant bytes shared by every element that has them (the
    // click command "@" is a third of a typical script's elements and costs no allocation), or
    // views the bytes of another block (see View), or holds bytes in its script's arena. The two
    // lowest bits of the address tell which, the bytes being aligned so that they are free; the
    // block stays three words long.
    class CStorage {
    public:
        CStorage() = default;
        CStorage(const CStorage&) = delete;
        CStorage& operator=(const CStorage&) = delete;
        CStorage(CStorage&& o) noexcept : m_bits(o.m_bits) { o.m_bits = 0; }
        CStorage& operator=(CStorage&& o) noexcept {
            if (this != &o) {
                reset();
                m_bits = o.m_bits;
                o.m_bits = 0;
            }
            return *this;
        }
        ~CStorage() { reset(); }

        void own(std::unique_ptr<char[]> bytes) {
            reset();
            m_bits = reinterpret_cast<uintptr_t>(bytes.release());
        }
        // `bytes` must live for the whole run and be aligned to at least two bytes.
        void share(const char* bytes) {
            reset();
            m_bits = reinterpret_cast<uintptr_t>(bytes) | SHARED;
        }
        // `bytes` must outlive this storage and be aligned to at least four bytes.
        void view(const char* bytes) {
            reset();
            m_bits = reinterpret_cast<uintptr_t>(bytes) | VIEWED;
        }
        // `bytes` belong to the arena of the script holding the block, aligned to four bytes.
        void pool(const char* bytes) {
            reset();
            m_bits = reinterpret_cast<uintptr_t>(bytes) | POOLED;
        }
        void reset() {
            if (m_bits != 0 && (m_bits & MARKS) == 0) delete[] reinterpret_cast<char*>(m_bits);
            m_bits = 0;
        }
        const char* get() const { return reinterpret_cast<const char*>(m_bits & ~MARKS); }
        bool shared() const { return (m_bits & MARKS) == SHARED; }
        bool viewed() const { return (m_bits & MARKS) == VIEWED; }
        bool pooled() const { return (m_bits & MARKS) == POOLED; }
        // Owned by someone else: shared, viewed or pooled.
        bool borrowed() const { return (m_bits & MARKS) != 0; }
        explicit operator bool() const { return m_bits != 0; }

    private:
        static constexpr uintptr_t SHARED = 1;
        static constexpr uintptr_t VIEWED = 2;
        static constexpr uintptr_t POOLED = 3;
        static constexpr uintptr_t MARKS = 3;
        uintptr_t m_bits = 0;
    };

    void copyFrom(const CScriptBlock& o);

    CStorage m_data;
    int32_t m_line = 0;
    bool m_dollar = false;  // fills padding: the block does not grow
};

// What the loader caches per script name.
class CScript {
public:
    using LABELS = std::map<std::string, int32_t>;

    // The bytes of blocks made with it; declared first, so that it outlives them.
    CBlockArena arena;
    using BLOCKS = std::vector<CScriptBlock>;
    BLOCKS blocks;
    // Label name → index of the block that follows the label (one past the end for a label at the
    // end of the file).
    LABELS labels;

    // Appends, growing the list without copying the blocks' arena bytes.
    void append(CScriptBlock&& block);
    // Drops unused capacity of the list the same way.
    void shrink();

    bool operator==(const CScript& o) const { return blocks == o.blocks && labels == o.labels; }
    // Heap and object bytes of the parsed form, for memory accounting.
    size_t memoryBytes() const;
};

}  // namespace solvane
