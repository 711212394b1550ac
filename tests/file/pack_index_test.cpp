// Pack archive indices: every version through the writer and the reader, hand-made archives for
// the byte format, patches, executable stubs, damaged files and the archive table.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file/PackFile.h"
#include "file/PackWriter.h"

namespace solvane {
namespace {

using BYTES = std::vector<uint8_t>;

// A scratch folder that lives as long as the object. mkdtemp replaces the XXXXXX in the template
// in place, and the destructor removes the folder and everything under it, ignoring errors through
// the error_code.
class CTempDir {
public:
    CTempDir() {
        char tmpl[] = "/tmp/solvane-pack-XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~CTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Joins a name under the folder with '/'.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The file is truncated first, so rewriting a shorter archive to the same path leaves no old bytes
// behind.
void WriteFile(const std::string& path, const BYTES& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file as raw bytes.
BYTES ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

BYTES B(const std::string& s) { return BYTES(s.begin(), s.end()); }

// Writes the value least significant byte first. For example, 0x01020304 becomes 04 03 02 01.
void Le32(BYTES& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A length-prefixed string with no terminator: "x\y" takes 4 + 3 = 7 bytes.
void Str(BYTES& out, const std::string& s) {
    Le32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Overwrites four bytes in place, so at + 4 must not exceed the vector's size.
void SetLe32(BYTES& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// EVP_Digest writes the 20-byte SHA-1 of the bytes into the key, and the written length is not
// checked.
CPackFile::KEY Sha1(const BYTES& b) {
    CPackFile::KEY k{};
    unsigned len = 0;
    EVP_Digest(b.data(), b.size(), k.data(), &len, EVP_sha1(), nullptr);
    return k;
}

// Byte i is i * mul + 3 modulo 256. For example, Pattern(10, 1) is 3, 4, ..., 12.
BYTES Pattern(size_t n, uint8_t mul) {
    BYTES b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * mul + 3);
    return b;
}

// The bytes of one entry, read through the index that owns it (a patch's own index for patch entries).
std::optional<BYTES> ReadEntry(const std::shared_ptr<const CPackFile::CPackFileInfo>& index, const std::string& name) {
    // A name the index does not list gives nullopt.
    auto it = index->entries.find(name);
    if (it == index->entries.end()) return std::nullopt;
    // An entry that came from a patch is opened with the patch's own index, so it descrambles with
    // that patch's key.
    auto owner = index->patchOf.count(name) ? index->patchOf.at(name) : index;
    CPackFile f;
    if (f.openEntry(name, it->second, owner)) return std::nullopt;
    // The buffer is 8 bytes larger than the entry, so a read that ran past the entry's end would
    // show in the result.
    BYTES out(it->second.size + 8);
    out.resize(f.read(out.data(), out.size()));
    return out;
}

// The loaded-archive cache and the archive table are process-wide. The fixture resets both before
// and after each test so that no test sees another test's state.
class PackIndex : public ::testing::Test {
protected:
    void SetUp() override {
        CPackFile::ClearLoadedArchives();
        CPackFile::SetArchiveTable(CPackFile::DefaultArchiveTable());
    }
    void TearDown() override { SetUp(); }

    // A new CPackFile on each call shows that loaded indices are kept outside any one file object.
    std::shared_ptr<const CPackFile::CPackFileInfo> Load(const std::string& path) {
        return CPackFile().loadIndex(path);
    }
    std::string Write(const std::string& name, CPackWriter& w) {
        const std::string path = dir / name;
        // write returns false on success and leaves a message in error().
        EXPECT_FALSE(w.write(path)) << w.error();
        return path;
    }

    CTempDir dir;
};

// Entry data and index names should never appear in plain text where the version scrambles them.
bool Contains(const BYTES& hay, const BYTES& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Every version from 0 to 9 goes through the writer and back through the reader. The entries
// include an empty one and one longer than the key. The 100-byte pattern is visible in the file
// only when the data is not scrambled, and the entry name only when the index is not scrambled.
TEST_F(PackIndex, EveryVersionRoundTripsThroughWriterAndReader) {
    const BYTES long1 = Pattern(100, 7);  // longer than the key, so its period shows
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        CPackWriter w(version);
        w.add("a.txt", std::string("alpha"));
        w.add("dir\\long.bin", long1);
        w.add("empty", std::string());
        const std::string path = Write("v" + std::to_string(version) + ".pfs", w);

        auto index = Load(path);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->path, path);
        EXPECT_EQ(index->entries.size(), 3u);
        EXPECT_EQ(ReadEntry(index, "a.txt"), B("alpha"));
        EXPECT_EQ(ReadEntry(index, "dir\\long.bin"), long1);
        EXPECT_EQ(ReadEntry(index, "empty"), BYTES());
        EXPECT_EQ(index->entries.at("a.txt").container, path);

        // Versions 4, 5, 8 and 9 scramble entry data. Versions 3, 5, 7 and 9 scramble the index.
        const bool dataScrambled = version == 4 || version == 5 || version == 8 || version == 9;
        const bool indexScrambled = version == 3 || version == 5 || version == 7 || version == 9;
        EXPECT_EQ(index->scrambled, dataScrambled);
        const BYTES file = ReadFile(path);
        EXPECT_EQ(Contains(file, long1), !dataScrambled);
        EXPECT_EQ(Contains(file, B("dir\\long.bin")), !indexScrambled);
    }
}

// Archives assembled byte by byte, so that the reader is held to the format and not to our writer.
struct TGolden {
    const char* name;
    int version;
    // The plain index block for data that starts at `dataAt` (absolute).
    std::function<BYTES(uint32_t dataAt)> block;
};

// Two entries: "x\y" = "hello" then "z" = "world!". The first nested object stores a container
// path (which the reader replaces) and 4 unknown trailing bytes, skipped by the object's extent.
BYTES InlineBlock(uint32_t dataAt, bool pairs) {
    // The object form's first extent is 29 bytes: 4 for the zero field count, 4 + 9 for
    // "stale.pfs", 4 for the offset, 4 for the size and 4 for "JUNK". The reader must skip by that
    // extent to reach "z". The second extent is 16, which is 4 + 4 + 4 + 4.
    BYTES b;
    Le32(b, 0);  // root: no numbered fields
    Le32(b, 2);
    Str(b, "x\\y");
    if (!pairs) {
        Le32(b, 4 + 13 + 4 + 4 + 4);  // field count, container path, offset, size, trailing bytes
        Le32(b, 0);
        Str(b, "stale.pfs");
    }
    Le32(b, dataAt);
    Le32(b, 5);
    if (!pairs) b.insert(b.end(), {'J', 'U', 'N', 'K'});
    Str(b, "z");
    if (!pairs) {
        Le32(b, 16);
        Le32(b, 0);
        Str(b, "");
    }
    Le32(b, dataAt + 5);
    Le32(b, 6);
    return b;
}

BYTES EndTableBlock(uint32_t dataAt) {
    // With the lengths shown, first is 11, the 4-byte count plus 7 for "x\y". second is 41, and
    // table is 53. The three 8-byte frames take the block to 81 bytes, and the final word, 53,
    // takes it to 85. The reader finds the frame table through that last word.
    BYTES b;
    Le32(b, 2);
    Str(b, "x\\y");  // 4..10
    const uint32_t first = static_cast<uint32_t>(b.size());
    Str(b, "elsewhere.pfs");  // a stored container path, which the reader replaces
    Le32(b, dataAt);
    Le32(b, 5);
    Str(b, "z");
    const uint32_t second = static_cast<uint32_t>(b.size());
    Str(b, "");
    Le32(b, dataAt + 5);
    Le32(b, 6);
    const uint32_t table = static_cast<uint32_t>(b.size());
    Le32(b, 3);  // frames in completion order: both entries, then the root
    for (uint32_t start : {first, second, 0u}) {
        Le32(b, start);
        Le32(b, 0);
    }
    Le32(b, table);
    return b;
}

TEST_F(PackIndex, ReadsHandMadeArchivesOfEachEncoding) {
    const TGolden cases[] = {
        {"pairs, mode 1", 1, [](uint32_t at) { return InlineBlock(at, true); }},
        {"objects, mode 1", 2, [](uint32_t at) { return InlineBlock(at, false); }},
        {"mode 1, table and digest", 5, [](uint32_t at) { return InlineBlock(at, false); }},
        {"objects, mode 0", 6, EndTableBlock},
        {"mode 0, table", 7, EndTableBlock},
        {"mode 0, digest", 8, EndTableBlock},
        {"mode 0, table and digest", 9, EndTableBlock},
    };
    // In each case the same block is given a different header version, which chooses the encoding,
    // scrambling and digest the reader has to undo.
    const CPackFile::KEY& table = CPackFile::DefaultArchiveTable();
    for (const TGolden& c : cases) {
        SCOPED_TRACE(c.name);
        // Every number in the block is fixed width, so its size does not depend on dataAt. The
        // data then starts right after the block: 3 bytes of "pf" plus one digit, 4 bytes of block
        // size, then the block.
        const size_t blockSize = c.block(0).size();
        BYTES block = c.block(static_cast<uint32_t>(7 + blockSize));
        BYTES data = B("helloworld!");
        if (c.version == 4 || c.version == 5 || c.version == 8 || c.version == 9) {
            const CPackFile::KEY key = Sha1(block);  // the digest of the block before scrambling
            // The key restarts at each entry. "hello" uses key bytes 0..4 and "world!" uses 0..5,
            // not 5..10.
            for (size_t i = 0; i < 5; ++i) data[i] ^= key[i % 20];
            for (size_t i = 0; i < 6; ++i) data[5 + i] ^= key[i % 20];
        }
        // For versions 3, 5, 7 and 9, the block is XORed with the archive table from its first
        // byte.
        if (c.version % 2 == 1 && c.version > 1)
            for (size_t i = 0; i < block.size(); ++i) block[i] ^= table[i % 20];
        BYTES file = B("pf" + std::to_string(c.version));
        Le32(file, static_cast<uint32_t>(block.size()));
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), data.begin(), data.end());
        const std::string path = dir / ("golden" + std::to_string(c.version) + ".pfs");
        WriteFile(path, file);

        auto index = Load(path);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->entries.size(), 2u);
        EXPECT_EQ(ReadEntry(index, "x\\y"), B("hello"));
        EXPECT_EQ(ReadEntry(index, "z"), B("world!"));
        ASSERT_TRUE(index->entries.count("x\\y"));
        EXPECT_EQ(index->entries.at("x\\y").container, path);
    }
}

// A record is 268 bytes: a 260-byte zero-padded name field, then the offset at 260 and the size at
// 264. Longer names are cut to 260 bytes.
BYTES Version0Record(const std::string& name, uint32_t offset, uint32_t size) {
    BYTES r(268, 0);
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(std::min<size_t>(name.size(), 260)), r.begin());
    SetLe32(r, 260, offset);
    SetLe32(r, 264, size);
    return r;
}

// The data starts at 7 + 3 × 268 = 811 and holds "old" (3 bytes), "NN" (2) and "new!" (4). The
// second "dup" record replaces the first, which leaves 2 entries. The 260-byte name has no
// terminator and ends where its field ends.
TEST_F(PackIndex, Version0RecordsLastNameWinsAndUnterminatedNamesEndAtTheirField) {
    const std::string longName(260, 'n');  // fills the field: no terminator
    BYTES file = B("pf0");
    Le32(file, 3);
    const uint32_t dataAt = 7 + 3 * 268;
    for (const BYTES& r : {Version0Record("dup", dataAt, 3), Version0Record(longName, dataAt + 3, 2),
                           Version0Record("dup", dataAt + 5, 4)})
        file.insert(file.end(), r.begin(), r.end());
    const BYTES data = B("oldNNnew!");
    file.insert(file.end(), data.begin(), data.end());
    const std::string path = dir / "v0.pfs";
    WriteFile(path, file);

    auto index = Load(path);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(ReadEntry(index, "dup"), B("new!"));
    EXPECT_EQ(ReadEntry(index, longName), B("NN"));
}

// Patches are found as the archive path plus ".000", ".002" and so on. There is no ".001", but
// ".002" is still loaded, and the higher number wins. Entries the patches do not mention keep
// coming from the root archive and have no patchOf record.
TEST_F(PackIndex, LaterPatchesOverrideEarlierOnesAndTheArchive) {
    CPackWriter root(9);
    root.add("both", std::string("from root"));
    root.add("only", std::string("only in root"));
    const std::string path = Write("root.pfs", root);
    CPackWriter p0(9);
    p0.add("both", std::string("from 000"));
    p0.add("new", std::string("added by 000"));
    Write("root.pfs.000", p0);
    CPackWriter p2(4);  // another version and key: patch entries must descramble with their own
    p2.add("both", std::string("from 002, a little longer than twenty bytes"));
    const std::string p2Path = Write("root.pfs.002", p2);

    auto index = Load(path);
    ASSERT_TRUE(index);
    EXPECT_EQ(ReadEntry(index, "both"), B("from 002, a little longer than twenty bytes"));
    EXPECT_EQ(index->entries.at("both").container, p2Path);
    EXPECT_EQ(ReadEntry(index, "only"), B("only in root"));
    EXPECT_EQ(ReadEntry(index, "new"), B("added by 000"));
    EXPECT_FALSE(index->patchOf.count("only"));

    std::vector<std::string> names;
    // list returns false on success and gives the merged names in name order.
    ASSERT_FALSE(CPackFile().list(path, names));
    EXPECT_EQ(names, (std::vector<std::string>{"both", "new", "only"}));
    // Patches are cached under their own paths, without patches of their own.
    auto patch = CPackFile::LoadedIndex(p2Path);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->entries.size(), 1u);
}

// The writer puts an MZ stub before the archive. STUB_START_AT_28 stores 64 in the word at byte
// 28. STUB_START_AT_END stores 0 there and puts 64 as the file's last four bytes. The reader has
// to find the archive at offset 64 either way.
TEST_F(PackIndex, ArchivesBehindAnExecutableStub) {
    struct {
        int version;
        CPackWriter::STUB stub;
    } cases[] = {{0, CPackWriter::STUB_START_AT_28}, {0, CPackWriter::STUB_START_AT_END},
                 {7, CPackWriter::STUB_START_AT_28}, {9, CPackWriter::STUB_START_AT_END}};
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " stub " + std::to_string(c.stub));
        CPackWriter w(c.version);
        w.setStub(c.stub);
        w.add("a", std::string("first"));
        w.add("b\\c", Pattern(45, 3));
        const std::string path = Write("game" + std::to_string(c.version) + std::to_string(c.stub) + ".exe", w);
        const BYTES file = ReadFile(path);
        ASSERT_GE(file.size(), 64u);
        EXPECT_EQ(file[0], 'M');
        EXPECT_EQ(file[1], 'Z');
        const bool atEnd = c.stub == CPackWriter::STUB_START_AT_END;
        EXPECT_EQ(file[28], atEnd ? 0 : 64);
        if (atEnd) {
            EXPECT_EQ(BYTES(file.end() - 4, file.end()), (BYTES{64, 0, 0, 0}));
        }

        auto index = Load(path);
        ASSERT_TRUE(index);
        EXPECT_EQ(ReadEntry(index, "a"), B("first"));
        EXPECT_EQ(ReadEntry(index, "b\\c"), Pattern(45, 3));
    }
}

// A version 8 archive, which scrambles data with a key derived by the archive. Each slice opens a
// fresh file and seeks before reading, so the descrambling phase must come from the position
// alone. Slices that would pass the 70 bytes are skipped.
TEST_F(PackIndex, ScrambledEntryReadsAgreeFromAnyPosition) {
    CPackWriter w(8);
    const BYTES whole = Pattern(70, 11);
    w.add("e", whole);
    auto index = Load(Write("v8.pfs", w));
    ASSERT_TRUE(index);
    const auto& info = index->entries.at("e");
    auto slice = [&](size_t from, size_t n) {
        CPackFile f;
        EXPECT_FALSE(f.openEntry("e", info, index));
        EXPECT_TRUE(f.seek(static_cast<int64_t>(from), CFile::SEEK_FROM_START));
        BYTES out(n);
        out.resize(f.read(out.data(), n));
        return out;
    };
    EXPECT_EQ(slice(25, 5), BYTES(whole.begin() + 25, whole.begin() + 30));
    // Starts on and around the key period, lengths short and long.
    for (size_t from : {0, 1, 19, 20, 21, 39, 40, 69})
        for (size_t n : {1, 7, 20, 33})
            if (from + n <= whole.size()) {
                EXPECT_EQ(slice(from, n), BYTES(whole.begin() + from, whole.begin() + from + n)) << from << "+" << n;
            }
}

// Each case must give no index, and list must return true, which signals failure. "MA" starts with
// M but is not MZ. The stub word at 28 points past a 64-byte file. A 20-byte stub cannot hold the
// word at 28. The version 0 file stops one byte short of its single 268-byte record.
TEST_F(PackIndex, FilesThatAreNoArchives) {
    BYTES stubPastEnd = B("MZ");
    stubPastEnd.resize(64, 0);
    SetLe32(stubPastEnd, 28, 1000);
    BYTES stubNoWord = B("MZ");
    stubNoWord.resize(20, 0);
    BYTES shortRecord = B("pf0");
    Le32(shortRecord, 1);
    shortRecord.resize(7 + 267, 0);
    const struct {
        const char* name;
        BYTES bytes;
    } cases[] = {
        {"M then A", B("MA" + std::string(60, '\0'))},
        {"stub start past the end", stubPastEnd},
        {"stub too short for its header word", stubNoWord},
        {"no digit", B("pfx\0\0\0\0")},
        {"upper case magic", B("PF9\0\0\0\0")},
        {"empty file", {}},
        {"magic only", B("pf9")},
        {"short version 0 record", shortRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "not.pfs";
        WriteFile(path, c.bytes);
        // Every case writes the same path, so the cache is cleared before each load.
        CPackFile::ClearLoadedArchives();
        EXPECT_FALSE(Load(path));
        std::vector<std::string> names;
        EXPECT_TRUE(CPackFile().list(path, names));
    }
    // The smallest archive: version 0 without entries.
    const std::string path = dir / "empty.pfs";
    // The explicit length of 7 keeps the four NUL bytes of the zero entry count, which a plain
    // char* constructor would stop at.
    WriteFile(path, B(std::string("pf0\0\0\0\0", 7)));
    auto index = Load(path);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->entries.empty());
}

// A failed load is not remembered, so the archive is found once it has been written. A loaded
// index is returned as the same shared object until ClearLoadedArchives. Until then, rewriting the
// file does not change what Load returns.
TEST_F(PackIndex, CacheKeepsIndicesByExactPathAndForgetsMissingOnes) {
    const std::string path = dir / "late.pfs";
    EXPECT_FALSE(Load(path));  // a missing archive is not remembered
    CPackWriter w(6);
    w.add("a", std::string("1"));
    Write("late.pfs", w);
    auto first = Load(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(Load(path), first);
    EXPECT_EQ(CPackFile::LoadedIndex(path), first);

    CPackWriter changed(6);
    changed.add("b", std::string("2"));
    Write("late.pfs", changed);
    EXPECT_TRUE(Load(path)->entries.count("a"));  // still the cached index
    CPackFile::ClearLoadedArchives();
    EXPECT_FALSE(CPackFile::LoadedIndex(path));
    auto second = Load(path);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->entries.count("b"));
}

// Damage applied to a good archive; the result is no index or an index whose entries all lie in
// the file, and loading returns at once instead of allocating or looping by the damaged numbers.
TEST_F(PackIndex, DamagedArchivesGiveEmptyOrPartialIndices) {
    // Each case has a name, a version and a damage function. noIndex demands that loading fail.
    // kept lists entries that must still read back intact, and dropped lists entries that must be
    // gone. In version 0, the count sits at byte 3, the first record at 7, and the second record's
    // size at 7 + 268 + 264. In version 6, "a"'s offset field is at 20. With version 8, the 30
    // bytes of data end the file and the frame-table word comes just before them.
    struct TCase {
        const char* name;
        int version;
        std::function<void(BYTES&)> damage;
        bool noIndex;
        std::vector<std::string> kept;     // entries that must survive with their bytes
        std::vector<std::string> dropped;  // entries that must be gone
    };
    // Entries "a", "b", "c" of 10 bytes each, in that order at the end of the file.
    const TCase cases[] = {
        {"version 0 count of 2^32-1", 0, [](BYTES& f) { SetLe32(f, 3, 0xFFFFFFFF); }, true, {}, {}},
        {"version 0 count one too many", 0, [](BYTES& f) { SetLe32(f, 3, 4); }, true, {}, {}},
        {"version 0 offset past the end", 0, [](BYTES& f) { SetLe32(f, 7 + 260, 0xFFFFFFF0); }, false, {"b", "c"},
         {"a"}},
        {"version 0 size past the end", 0, [](BYTES& f) { SetLe32(f, 7 + 268 + 264, 0x7FFFFFFF); }, false,
         {"a", "c"}, {"b"}},
        {"last entry cut short", 6, [](BYTES& f) { f.erase(f.end() - 5, f.end()); }, false, {"a", "b"}, {"c"}},
        // The cut falls inside the object of "a": its offset and size read as zero, an empty entry.
        {"inline index cut short", 2, [](BYTES& f) { f.erase(f.begin() + 30, f.end()); }, false, {}, {"b", "c"}},
        {"end-table index cut short", 9, [](BYTES& f) { f.erase(f.begin() + 30, f.end()); }, false, {}, {"a", "b", "c"}},
        // The block is read as far as the file goes; the inline form needs nothing after it.
        {"index size of 2^32-1, mode 1", 3, [](BYTES& f) { SetLe32(f, 3, 0xFFFFFFFF); }, false, {"a", "b", "c"},
         {}},
        {"index size of 2^32-1, mode 0", 7, [](BYTES& f) { SetLe32(f, 3, 0xFFFFFFFF); }, false, {}, {}},
        {"entry count of 2^31-1, mode 1", 2, [](BYTES& f) { SetLe32(f, 7 + 4, 0x7FFFFFFF); }, false,
         {"a", "b", "c"}, {}},
        {"entry count of 2^31-1, mode 0", 6, [](BYTES& f) { SetLe32(f, 7, 0x7FFFFFFF); }, false, {"a", "b", "c"},
         {}},
        // version 6: count (4), name "a" (5), then the object: container "" (4), offset, size
        {"offset plus size wraps 32 bits", 6, [](BYTES& f) { SetLe32(f, 7 + 4 + 5 + 4, 0xFFFFFFF0); }, false,
         {"b", "c"}, {"a"}},
        {"name length of 2^31-1, mode 0", 6, [](BYTES& f) { SetLe32(f, 7 + 4, 0x7FFFFFFF); }, false, {}, {"a"}},
        {"frame table position past the end", 8, [](BYTES& f) { SetLe32(f, f.size() - 30 - 4, 0x7FFFFFF0); },
         false, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPackWriter w(c.version);
        w.add("a", Pattern(10, 1));
        w.add("b", Pattern(10, 2));
        w.add("c", Pattern(10, 3));
        BYTES file;
        // build returns false on success and gives the archive bytes without writing a file, so
        // the damage can be applied in memory.
        ASSERT_FALSE(w.build(file)) << w.error();
        c.damage(file);
        const std::string path = dir / "damaged.pfs";
        WriteFile(path, file);
        CPackFile::ClearLoadedArchives();

        auto index = Load(path);
        if (c.noIndex) {
            EXPECT_FALSE(index);
            continue;
        }
        ASSERT_TRUE(index);
        // The sum is taken in 64 bits, so an offset and size that wrap 32 bits, like 0xFFFFFFF0 +
        // 10, cannot seem to fit.
        for (const auto& [name, info] : index->entries)
            EXPECT_LE(uint64_t{info.offset} + info.size, file.size()) << name;
        for (const std::string& name : c.kept) {
            // 'a', 'b' and 'c' map to the multipliers 1, 2 and 3 used when the entries were added.
            const uint8_t mul = static_cast<uint8_t>(name[0] - 'a' + 1);
            EXPECT_EQ(ReadEntry(index, name), Pattern(10, mul)) << name;
        }
        for (const std::string& name : c.dropped) EXPECT_FALSE(index->entries.count(name)) << name;
    }
}

// ParseArchiveTable returns false on success. Read with the default table, the index may fail to
// load or may load as garbage, but it must not contain the real name. Setting the writer's table
// makes the reader find it.
TEST_F(PackIndex, IndexScrambledWithAnotherTableReadsAsGarbageNotACrash) {
    CPackFile::KEY other{};
    ASSERT_FALSE(CPackFile::ParseArchiveTable("00112233445566778899aabbccddeeff01234567", other));
    ASSERT_NE(other, CPackFile::DefaultArchiveTable());
    for (int version : {3, 5, 7, 9}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CPackWriter w(version);
        w.setTable(other);
        w.add("script\\main.iet", std::string("text"));
        const std::string path = Write("other" + std::to_string(version) + ".pfs", w);

        CPackFile::ClearLoadedArchives();
        auto wrong = Load(path);  // our default table
        if (wrong) {
            EXPECT_FALSE(wrong->entries.count("script\\main.iet"));
        }

        CPackFile::ClearLoadedArchives();
        CPackFile::SetArchiveTable(other);
        auto right = Load(path);
        ASSERT_TRUE(right);
        EXPECT_EQ(ReadEntry(right, "script\\main.iet"), B("text"));
        // The default is restored within the loop, so the next version's first load again uses the
        // wrong table.
        CPackFile::SetArchiveTable(CPackFile::DefaultArchiveTable());
    }
}

// Only exactly 40 hex digits, in either case, are accepted. On failure the key keeps the 0xEE
// fill. On success, byte i holds i.
TEST(PackArchiveTable, ParsesExactlyFortyHexDigits) {
    const struct {
        std::string text;
        bool fails;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f10111213", false},
        {"000102030405060708090A0B0C0D0E0F10111213", false},
        {"000102030405060708090a0b0c0d0e0f1011121", true},    // 39 digits
        {"000102030405060708090a0b0c0d0e0f101112131", true},  // 41 digits
        {"000102030405060708090a0b0c0d0e0f1011121g", true},
        {"0x0102030405060708090a0b0c0d0e0f10111213", true},
        {"", true},
    };
    for (const auto& c : cases) {
        CPackFile::KEY key{};
        key.fill(0xEE);
        EXPECT_EQ(CPackFile::ParseArchiveTable(c.text, key), c.fails) << c.text;
        if (c.fails) {
            EXPECT_EQ(key[0], 0xEE) << "untouched on failure: " << c.text;
        } else {
            for (size_t i = 0; i < key.size(); ++i) EXPECT_EQ(key[i], i);
        }
    }
    // Ours is not all zero, which would leave the index readable as plain text.
    const CPackFile::KEY& ours = CPackFile::DefaultArchiveTable();
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [](uint8_t b) { return b != 0; }));
}

// build returns true on failure and leaves a message in error(). Versions outside 0..9 and zero
// bytes in names are refused. In version 0, a 259-byte name is accepted and a 260-byte name is
// refused.
TEST(PackWriterErrors, RefusesWhatAReaderCouldNotGetBack) {
    const struct {
        const char* name;
        int version;
        std::string entry;
    } cases[] = {
        {"version 0 name of 260 bytes", 0, std::string(260, 'x')},
        {"zero byte in a name", 9, std::string("a\0b", 3)},
        {"version 10", 10, "a"},
        {"negative version", -1, "a"},
    };
    for (const auto& c : cases) {
        CPackWriter w(c.version);
        w.add(c.entry, std::string("data"));
        BYTES out;
        EXPECT_TRUE(w.build(out)) << c.name;
        EXPECT_FALSE(w.error().empty()) << c.name;
    }
    CPackWriter ok(0);
    ok.add(std::string(259, 'x'), std::string("data"));
    BYTES out;
    EXPECT_FALSE(ok.build(out)) << ok.error();
}

}  // namespace
}  // namespace solvane
