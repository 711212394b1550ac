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
    void set(std::string_view key, std::string_view value);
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
    void rebuild(std::string_view name, const TAttribute* sorted, size_t count, std::string_view source);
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
    // views the bytes of another block (see View). The two lowest bits of the address mark shared
    // and viewed bytes, which are aligned so that they are free; the block stays three words long.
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
        void reset() {
            if (m_bits != 0 && (m_bits & (SHARED | VIEWED)) == 0) delete[] reinterpret_cast<char*>(m_bits);
            m_bits = 0;
        }
        const char* get() const { return reinterpret_cast<const char*>(m_bits & ~(SHARED | VIEWED)); }
        bool shared() const { return (m_bits & SHARED) != 0; }
        bool viewed() const { return (m_bits & VIEWED) != 0; }
        explicit operator bool() const { return m_bits != 0; }

    private:
        static constexpr uintptr_t SHARED = 1;
        static constexpr uintptr_t VIEWED = 2;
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

    std::vector<CScriptBlock> blocks;
    // Label name → index of the block that follows the label (one past the end for a label at the
    // end of the file).
    LABELS labels;

    bool operator==(const CScript& o) const { return blocks == o.blocks && labels == o.labels; }
    // Heap and object bytes of the parsed form, for memory accounting.
    size_t memoryBytes() const;
};

}  // namespace solvane
