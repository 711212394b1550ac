/*
 * Exercises CSerializer's byte layout and its tolerant reads. Values are written positionally, as
 * little-endian 32-bit words and length-prefixed strings. finish() then appends the frame count,
 * each frame's start and its field-number-to-offset pairs, and finally the table's own position.
 * End-table readers look fields up by number, so read order and absent fields do not matter.
 * Inline-table readers instead take each object's table and extent from where the object sits.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "file/Serializer.h"

namespace solvane {
namespace {

std::vector<uint8_t> Bytes(const CMemory& m) { return m.toVector(); }

CMemory Mem(std::vector<uint8_t> b) { return CMemory(std::move(b)); }

TEST(Serializer, GoldenBytesOfTwoRootFields) {
    CSerializer w;
    w.putField(2, int32_t{7});
    w.putField(3, std::string("ab"));
    // Trace: field 2's word fills bytes 0-3, and field 3's length and two characters fill bytes
    // 4-9, so the table begins at 10. Offsets count from the frame start 0, hence 3 -> 4.
    const std::vector<uint8_t> expected = {
        0x07, 0, 0, 0,  // field 2
        0x02, 0, 0, 0, 'a', 'b',  // field 3
        0x01, 0, 0, 0,  // one frame
        0x00, 0, 0, 0,  // start 0
        0x02, 0, 0, 0,  // two entries
        0x02, 0, 0, 0, 0x00, 0, 0, 0,  // 2 -> 0
        0x03, 0, 0, 0, 0x04, 0, 0, 0,  // 3 -> 4
        0x0A, 0, 0, 0,  // the table began at byte 10
    };
    EXPECT_EQ(Bytes(w.finish()), expected);
}

TEST(Serializer, ReadsFieldsByNumberAndKeepsDefaultsForAbsentOnes) {
    CSerializer w;
    w.putField(2, int32_t{7});
    w.putField(3, std::string("ab"));
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    int32_t five = 99;
    // A missing field reports true and leaves the target untouched, so callers can preset defaults
    // before reading.
    EXPECT_FALSE(r.getField(5, five));
    EXPECT_EQ(five, 99);
    std::string s;
    EXPECT_TRUE(r.getField(3, s));  // out of order on purpose
    EXPECT_EQ(s, "ab");
    int32_t two = 0;
    EXPECT_TRUE(r.getField(2, two));
    EXPECT_EQ(two, 7);
}

TEST(Serializer, ContainersAndShortReads) {
    CSerializer w;
    w.put(std::vector<int32_t>{});
    // The 20 bytes are the zero element count, the frame count, the frame start, zero entries (put
    // records no field number) and the table position.
    EXPECT_EQ(Bytes(w.finish()).size(), 4u + 4 + 4 + 4 + 4);  // empty container, one frame, table pos
    CSerializer w2;
    w2.put(std::vector<int32_t>{});
    auto b = Bytes(w2.finish());
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    CBinaryStream s(Mem({1, 2, 3, 4, 5, 6}));
    // Only two bytes remain, so the 4-byte read fails (returns true) without changing v or the
    // read position.
    s.seek(4);  // size - 2
    int32_t v = 42;
    EXPECT_TRUE(s.readInt32(v));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(s.readPosition(), 4u);
}

TEST(Serializer, HashMapsAreWrittenInKeyOrder) {
    std::unordered_map<std::string, int32_t> a, b;
    for (int i = 0; i < 200; ++i) a["k" + std::to_string(i)] = i;
    for (int i = 199; i >= 0; --i) b["k" + std::to_string(i)] = i;
    // Different insertion order and bucket count must not change the bytes, because entries are
    // emitted sorted by key.
    b.rehash(1024);
    CSerializer wa, wb;
    wa.put(a);
    wb.put(b);
    EXPECT_EQ(Bytes(wa.finish()), Bytes(wb.finish()));

    CSerializer w;
    w.put(a);
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    std::map<std::string, int32_t> back;
    // Bytes written from a hash map read back into an ordered map, so both containers share one
    // format.
    r.get(back);
    EXPECT_EQ(back.size(), 200u);
    EXPECT_EQ(back["k17"], 17);
}

// Small object with two numbered fields, nested inside TOuter.
struct TInner : ISerializable {
    int32_t a = 0;
    std::string s;
    void save(CSerializer& w) const override {
        w.putField(1, a);
        w.putField(2, s);
    }
    void load(CSerializer& r) override {
        r.getField(1, a);
        r.getField(2, s);
    }
};

// An object whose first value is a nested object: both frames start at the same position.
struct TOuter : ISerializable {
    // readFirst lets a test act as a reader that skips the object under field 0.
    TInner first, second;
    int32_t tail = 0;
    bool readFirst = true;
    void save(CSerializer& w) const override {
        w.putObject(0, first);
        w.putObject(5, second);
        w.putField(6, tail);
    }
    void load(CSerializer& r) override {
        if (readFirst) r.getObject(0, first);
        r.getObject(5, second);
        r.getField(6, tail);
    }
};

TEST(Serializer, NestedObjectsSharingAStartKeepBothFrames) {
    TOuter out;
    out.first.a = 1;
    out.first.s = "one";
    out.second.a = 2;
    out.second.s = "two";
    out.tail = 3;
    // root -> object at 0 -> object at 0: three frames share start 0
    CSerializer w;
    // The root frame, out's frame and out.first's frame all start at byte 0. Each must stay
    // separate for lookups by field number to land correctly.
    w.putObject(0, out);
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    TOuter in;
    r.getObject(0, in);
    EXPECT_EQ(in.first.a, 1);
    EXPECT_EQ(in.first.s, "one");
    EXPECT_EQ(in.second.a, 2);
    EXPECT_EQ(in.second.s, "two");
    EXPECT_EQ(in.tail, 3);
}

TEST(Serializer, AnUnreadObjectDoesNotShiftLaterObjects) {
    TOuter out;
    out.first.a = 1;
    out.second.a = 2;
    out.second.s = "two";
    out.tail = 3;
    CSerializer w;
    w.putField(9, int32_t{100});
    w.putObject(4, out);
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    TOuter in;
    // Skipping object 0 must not shift objects 5 and 6, which are found by number rather than by
    // read order.
    in.readFirst = false;  // a newer reader that no longer knows the first object
    r.getObject(4, in);
    EXPECT_EQ(in.first.a, 0);
    EXPECT_EQ(in.second.a, 2);
    EXPECT_EQ(in.second.s, "two");
    EXPECT_EQ(in.tail, 3);
}

TEST(Serializer, InlineTablesSkipUnknownTrailingData) {
    // Root table: field 7 at absolute 12, just after the table; there a nested object whose field 1
    // lies 12 bytes after its extent word (past its own count and pair).
    CBinaryStream s;
    s.writeInt32(1);
    s.writeInt32(7);
    s.writeInt32(12);
    // Trace: the extent word sits at 12 and counts from 16, so the object ends at 16 + 19 = 35,
    // where 77 starts. Field 1 sits at 16 + 12 = 28 and holds 55.
    s.writeInt32(4 + 8 + 4 + 3);  // E: count + pair + value + 3 unknown bytes
    s.writeInt32(1);
    s.writeInt32(1);
    s.writeInt32(12);
    s.writeInt32(55);
    s.writeByte(1);
    s.writeByte(2);
    s.writeByte(3);
    s.writeInt32(77);  // positional value after the object
    CSerializer r(s.finish(), CSerializer::MODE_INLINE_TABLE);
    TInner in;
    r.getObject(7, in);
    EXPECT_EQ(in.a, 55);
    int32_t after = 0;
    // Positional reading resumes at the object's end, past the three unknown bytes.
    r.get(after);
    EXPECT_EQ(after, 77);
}

TEST(Serializer, DamagedStreamsGiveBoundedResults) {
    struct TCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const TCase cases[] = {
        {"empty", {}},
        {"table position past the end", {1, 2, 3, 4, 0xFF, 0xFF, 0, 0}},
        {"huge frame count", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        {"huge container count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 0, 0, 0, 0}},
        {"negative table position", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto mode : {CSerializer::MODE_END_TABLE, CSerializer::MODE_INLINE_TABLE}) {
            CSerializer r(Mem(c.bytes), mode);
            std::vector<std::string> strings;
            r.get(strings);
            // Garbage counts may not yield more elements than there are input bytes, in either
            // mode.
            EXPECT_LE(strings.size(), c.bytes.size());
            std::map<std::string, TInner> objects;
            r.get(objects);
            EXPECT_LE(objects.size(), c.bytes.size());
            TInner o;
            o.a = 5;
            r.getObject(3, o);
            // A failed object read leaves the values preset before it unchanged.
            EXPECT_EQ(o.a, 5);
        }
    }
}

}  // namespace
}  // namespace solvane
