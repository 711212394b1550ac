// The numbered-field serialiser shared by archive indices, compiled scripts and save files.
// Values are written in the order the saving code emits them; numbered fields are also indexed in
// a frame table, so a reader can find them by number and skip the ones it does not know.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file/BinaryStream.h"

namespace solvane {

class CSerializer;

class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void save(CSerializer& s) const = 0;
    virtual void load(CSerializer& s) = 0;
};

class CSerializer {
public:
    enum MODE {
        MODE_END_TABLE = 0,     // field table after the data: every write, newer archive indices
        MODE_INLINE_TABLE = 1,  // a field table before each object: older archive indices (read only)
    };

    // A serialiser for writing (mode 0).
    CSerializer();
    // A serialiser reading the given bytes. A damaged table leaves every numbered field absent.
    CSerializer(CMemory bytes, MODE mode);

    bool reading() const { return m_reading; }
    MODE mode() const { return m_mode; }
    CBinaryStream& stream() { return m_stream; }

    // ---- Writing ----
    // Records the write position as field n of the open object; 0 records nothing (positional).
    void putField(int32_t n);
    void put(int32_t v) { m_stream.writeInt32(v); }
    void put(uint32_t v) { m_stream.writeUInt32(v); }
    void put(float v) { m_stream.writeFloat(v); }
    void put(bool v) { m_stream.writeByte(v ? 1 : 0); }
    void put(uint8_t v) { m_stream.writeByte(v); }
    void put(const std::string& v) { m_stream.writeString(v); }
    void put(const char* v) { m_stream.writeString(v); }  // not the bool overload
    void put(const ISerializable& o) { putObject(0, o); }
    template <class A, class B>
    void put(const std::pair<A, B>& p) {
        put(p.first);
        put(p.second);
    }
    template <class T>
    void put(const std::vector<T>& c) {
        put(static_cast<int32_t>(c.size()));
        for (const auto& e : c) put(e);
    }
    template <class K, class V, class C>
    void put(const std::map<K, V, C>& c) {
        put(static_cast<int32_t>(c.size()));
        for (const auto& [k, v] : c) {
            put(k);
            put(v);
        }
    }
    // Hash maps are written in key order, so the same data always gives the same bytes.
    template <class K, class V, class H, class E>
    void put(const std::unordered_map<K, V, H, E>& c) {
        std::vector<const typename std::unordered_map<K, V, H, E>::value_type*> order;
        order.reserve(c.size());
        for (const auto& e : c) order.push_back(&e);
        std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
        put(static_cast<int32_t>(order.size()));
        for (const auto* e : order) {
            put(e->first);
            put(e->second);
        }
    }
    template <class T>
    void putField(int32_t n, const T& v) {
        putField(n);
        put(v);
    }
    void putObject(int32_t n, const ISerializable& o);
    // Appends the frame table and its position; returns every byte written.
    CMemory finish();

    // ---- Reading ----
    // Moves to field n and returns true when it is present; n = 0 is always present (read on).
    bool getField(int32_t n);
    // Short reads copy nothing, so the destination keeps its value.
    void get(int32_t& v) { (void)m_stream.readInt32(v); }
    void get(uint32_t& v) { (void)m_stream.readUInt32(v); }
    void get(float& v) { (void)m_stream.readFloat(v); }
    void get(bool& v);
    void get(uint8_t& v) { (void)m_stream.readByte(v); }
    void get(std::string& v);
    void get(ISerializable& o) { getObject(0, o); }
    template <class A, class B>
    void get(std::pair<A, B>& p) {
        get(p.first);
        get(p.second);
    }
    template <class T>
    void get(std::vector<T>& c) {
        c.clear();
        int32_t count = readCount();
        for (int32_t i = 0; i < count && !exhausted(); ++i) {
            T e{};
            get(e);
            c.push_back(std::move(e));
        }
    }
    template <class K, class V, class C>
    void get(std::map<K, V, C>& c) {
        c.clear();
        readMap(c);
    }
    template <class K, class V, class H, class E>
    void get(std::unordered_map<K, V, H, E>& c) {
        c.clear();
        readMap(c);
    }
    // Reads field n into v when present; otherwise v keeps its value. Returns presence.
    template <class T>
    bool getField(int32_t n, T& v) {
        if (!getField(n)) return false;
        get(v);
        return true;
    }
    // Loads o from field n; o is left as it was when the field is absent.
    void getObject(int32_t n, ISerializable& o);

private:
    // One object's numbered fields: a range of the field pool, sorted by number (for a repeated
    // number the last one recorded stays). Flat storage keeps an index of many small objects cheap.
    struct TFrame {
        int64_t start = 0;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    using FIELD = std::pair<int32_t, int64_t>;

    // A count read from the stream, bounded by the bytes that remain: no element is smaller than a
    // byte, so a larger count can only come from a damaged stream.
    int32_t readCount();
    bool exhausted() const { return m_stream.remaining() == 0; }
    template <class M>
    void readMap(M& c) {
        int32_t count = readCount();
        for (int32_t i = 0; i < count && !exhausted(); ++i) {
            typename M::key_type k{};
            typename M::mapped_type v{};
            get(k);
            get(v);
            c.insert_or_assign(std::move(k), std::move(v));
        }
    }
    void openEndTable();
    void openInlineTable();
    [[nodiscard]] bool readInlineTable(TFrame& frame, int64_t base);
    // Sorts a frame's fields by number and drops repeated numbers (the last recorded stays).
    void sealFrame(TFrame& frame);
    void closeObject();
    const TFrame* pendingFrameAt(int64_t start) const;

    bool m_reading = false;
    MODE m_mode = MODE_END_TABLE;
    CBinaryStream m_stream;
    std::vector<TFrame> m_stack;     // open objects, the root first
    std::vector<TFrame> m_frames;    // writing: finished frames in completion order
    std::vector<FIELD> m_pool;       // the fields of every frame
    // Writing: the fields of the open objects, innermost last; moved to the pool when one closes.
    std::vector<FIELD> m_open;
    std::vector<size_t> m_openFirst;
    // Reading, mode 0: frames by start position, each list in table order.
    std::vector<TFrame> m_tableFrames;                  // in table order
    std::vector<std::pair<int64_t, uint32_t>> m_byStart;  // (start, table index), sorted
};

}  // namespace solvane
