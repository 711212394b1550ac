// Disk files, path values, text encodings and the reading of single archive entries.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "file/File.h"
#include "file/FileName.h"
#include "file/PackFile.h"
#include "file/TextEncoding.h"
#include "file_test_support.h"
#include "file/DiskPath.h"

namespace solvane {
namespace {

using testing::CFileLayerTest;

// ---- CFile ----

using FileTest = CFileLayerTest;

// open returns true on failure, and a failed open leaves the file closed: reads give 0, and tell
// and size give -1. seek uses the opposite convention and returns true when it succeeds. With 10
// bytes, seeking -2 from the end lands at 8, so a 4-byte read can return only 2 bytes.
TEST_F(FileTest, ReadsSeeksAndReportsClosedState) {
    write("a.bin", "0123456789");
    CFile f;
    EXPECT_TRUE(f.open("missing.bin"));
    EXPECT_EQ(f.read(nullptr, 4), 0u);
    EXPECT_EQ(f.tell(), -1);
    EXPECT_EQ(f.size(), -1);
    // Nothing named "sub" was written, so this open fails just as the missing file did.
    EXPECT_TRUE(f.open("sub"));  // nothing there
    std::filesystem::create_directory(m_root + "/dir");
    EXPECT_TRUE(f.open("dir")) << "a folder is not a file";

    // A failed open leaves no trace, because this same object opens normally after three failures.
    ASSERT_FALSE(f.open("a.bin"));
    EXPECT_EQ(f.path(), "a.bin");
    EXPECT_EQ(f.size(), 10);
    char buf[4];
    ASSERT_EQ(f.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_TRUE(f.seek(-2, CFile::SEEK_FROM_END));
    EXPECT_EQ(f.tell(), 8);
    EXPECT_EQ(f.read(buf, 4), 2u);
    EXPECT_FALSE(f.seek(0, 9)) << "unknown origin";
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.read(buf, 4), 0u);
    EXPECT_EQ(f.tell(), -1);
}

// clone(true) shares the open stream and its position, so the copy reports position 1 after the
// original's one-byte read. clone(false) gives a closed file. Closing and releasing the original
// does not end the copy's stream, and the copy goes on to read the 5 remaining bytes.
TEST_F(FileTest, CopiedCloneKeepsTheSharedStreamAliveAfterTheOriginalCloses) {
    write("a.bin", "abcdef");
    auto original = std::make_shared<CFile>();
    ASSERT_FALSE(original->open("a.bin"));
    char c;
    ASSERT_EQ(original->read(&c, 1), 1u);

    std::shared_ptr<CFile> copy = original->clone(true);
    std::shared_ptr<CFile> fresh = original->clone(false);
    EXPECT_FALSE(fresh->isOpen());
    EXPECT_EQ(copy->path(), "a.bin");
    EXPECT_EQ(copy->tell(), 1) << "the copy shares the position";

    original->close();
    original.reset();
    char buf[8];
    ASSERT_EQ(copy->read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "bcdef");
}

// Both factories hand out new, unopened objects. The pack factory's product is checked by its
// dynamic type, so callers that hold it as a CFile still get a CSolvanePackFile.
TEST_F(FileTest, FactoryCreatesClosedFiles) {
    write("x.txt", "x");
    std::shared_ptr<CFile> f = CFileFactory().create();
    EXPECT_FALSE(f->isOpen());
    EXPECT_FALSE(f->open("x.txt"));
    auto p = CSolvanePackFileFactory().create();
    EXPECT_NE(dynamic_cast<CSolvanePackFile*>(p.get()), nullptr);
}

// ---- CFileName ----

TEST(FileName, SplitsAtTheLastSeparatorAndDot) {
    // The columns are, in order: path, directory, directory with separator, name, stem, extension,
    // and path without extension. The directory ends before the last separator. The extension is
    // taken after the last dot of the name alone, so "a.b\readme" has none. A trailing dot gives
    // an empty extension but is still removed from the stem. "dir\" has an empty name, yet its
    // path without extension keeps the separator.
    struct {
        const char* path;
        const char* dir;
        const char* dirSep;
        const char* name;
        const char* stem;
        const char* ext;
        const char* noExt;
    } cases[] = {
        {"image\\bg\\sky.png", "image\\bg", "image\\bg\\", "sky.png", "sky", "png", "image\\bg\\sky"},
        {"sky.png", "", "", "sky.png", "sky", "png", "sky"},
        {"a.b\\readme", "a.b", "a.b\\", "readme", "readme", "", "a.b\\readme"},
        {"data\\arc.tar.gz", "data", "data\\", "arc.tar.gz", "arc.tar", "gz", "data\\arc.tar"},
        {"dir\\", "dir", "dir\\", "", "", "", "dir\\"},
        {"dir\\name.", "dir", "dir\\", "name.", "name", "", "dir\\name"},
        {"", "", "", "", "", "", ""},
        // 0x95 0x5C is one Shift_JIS character whose second byte is not a separator.
        {"dir\\\x95\x5C.png", "dir", "dir\\", "\x95\x5C.png", "\x95\x5C", "png", "dir\\\x95\x5C"},
        {"\x95\x5C\\a.txt", "\x95\x5C", "\x95\x5C\\", "a.txt", "a", "txt", "\x95\x5C\\a"},
    };
    // Shift_JIS mode is needed so that the 0x5C inside 0x95 0x5C is not taken for a separator in
    // the last two cases.
    TextEncoding::SetScriptMultibyte(CharsetMultibyte(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CFileName n(c.path);
        EXPECT_EQ(n.directory(), c.dir);
        EXPECT_EQ(n.directoryWithSeparator(), c.dirSep);
        EXPECT_EQ(n.name(), c.name);
        EXPECT_EQ(n.nameWithoutExtension(), c.stem);
        EXPECT_EQ(n.extension(), c.ext);
        EXPECT_EQ(n.pathWithoutExtension(), c.noExt);
    }
    // The second constructor argument picks the separator, so '/' paths split the same way '\'
    // paths do.
    EXPECT_EQ(CFileName("a/b/c.txt", '/').directory(), "a/b");
}

// ---- Text encodings ----

// "表示①～" in Shift_JIS (code page 932) and in UTF-8: 表 ends in 0x5C, ① and ～ are characters
// that only the Windows code page has.
const std::string SJIS_TEXT = "\x95\x5C\x8E\xA6\x87\x40\x81\x60";
const std::string UTF8_TEXT = "\xE8\xA1\xA8\xE7\xA4\xBA\xE2\x91\xA0\xEF\xBD\x9E";

TEST(TextEncoding, ConvertsWindowsShiftJisBothWays) {
    std::string out;
    // SjisToUtf8 returns false on success, and ASCII bytes, including the backslash, pass through
    // unchanged.
    ASSERT_FALSE(TextEncoding::SjisToUtf8(SJIS_TEXT + "a\\b", out));
    EXPECT_EQ(out, UTF8_TEXT + "a\\b");
    ASSERT_FALSE(TextEncoding::Utf8ToSjis(UTF8_TEXT, out));
    EXPECT_EQ(out, SJIS_TEXT);
    ASSERT_FALSE(TextEncoding::SjisToUtf8("", out));
    EXPECT_EQ(out, "");
    // Long enough that the output buffer has to grow.
    std::string many, manyUtf8;
    // A thousand copies come to 8000 Shift_JIS bytes and 12000 UTF-8 bytes, far more than the
    // input length, so the converter must enlarge its output along the way.
    for (int i = 0; i < 1000; ++i)
        many += SJIS_TEXT, manyUtf8 += UTF8_TEXT;
    ASSERT_FALSE(TextEncoding::SjisToUtf8(many, out));
    EXPECT_EQ(out, manyUtf8);
}

// The strict converters return true on failure and leave the output empty, which is why "stale" is
// erased. The lossy converters go on past bad input. SjisToUtf8Lossy writes U+FFFD (EF BF BD) for
// the invalid 0x80 and for the lead byte cut off at the end. Utf8ToSjisLossy writes '?' both for a
// character with no Shift_JIS form and for the invalid byte 0xFF.
TEST(TextEncoding, StrictConversionFailsAndLossyConversionGoesOn) {
    std::string out = "stale";
    EXPECT_TRUE(TextEncoding::SjisToUtf8("a\x80z", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(TextEncoding::SjisToUtf8("a\x95", out)) << "a lead byte cut off at the end";
    EXPECT_EQ(TextEncoding::SjisToUtf8Lossy("a\x80z\x95"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");

    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600 has no Shift_JIS form
    EXPECT_TRUE(TextEncoding::Utf8ToSjis("a" + emoji, out));
    EXPECT_EQ(TextEncoding::Utf8ToSjisLossy("a" + emoji + "b\xFF" + UTF8_TEXT), "a?b?" + SJIS_TEXT);
}

// Only "utf-8" matched without regard to case selects UTF-8. "utf8", a trailing space and the
// empty string all fall back to Shift_JIS.
TEST(TextEncoding, ScriptEncodingFollowsCharsetInAnyCase) {
    struct {
        const char* charset;
        MULTIBYTE mode;
    } cases[] = {{"utf-8", MULTIBYTE::UTF_8},     {"UTF-8", MULTIBYTE::UTF_8},
                 {"Utf-8", MULTIBYTE::UTF_8},     {"utf8", MULTIBYTE::SHIFT_JIS},
                 {"", MULTIBYTE::SHIFT_JIS},      {"shift_jis", MULTIBYTE::SHIFT_JIS},
                 {"utf-8 ", MULTIBYTE::SHIFT_JIS}};
    for (const auto& c : cases) {
        EXPECT_EQ(CharsetMultibyte(c.charset), c.mode) << '"' << c.charset << '"';
    }
    TextEncoding::SetScriptMultibyte(CharsetMultibyte("utf-8"));
    // In UTF-8 mode, valid text passes unchanged and each invalid byte becomes its own U+FFFD.
    // That gives three replacements here: one for 0xFF and one for each byte of the overlong C0
    // 80.
    EXPECT_EQ(TextEncoding::ScriptToUtf8Lossy(UTF8_TEXT + "\xFF" + "\xC0\x80"),
              UTF8_TEXT + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    TextEncoding::SetScriptMultibyte(CharsetMultibyte(""));
    EXPECT_EQ(TextEncoding::ScriptToUtf8Lossy(SJIS_TEXT), UTF8_TEXT);
}

// ---- Entries of an archive ----

// A container of three entries whose bytes tell them apart: A holds 'a's, C holds 'c's, and the
// middle one, B, holds bytes 0..(size-1) mod 251 so that every position is recognisable.
class PackEntryTest : public CFileLayerTest {
protected:
    // In the container, entry A covers bytes 0..36, B covers 37..1036 and C covers 1037..1086.
    // Reading past either edge of B would therefore show 'a' or 'c' bytes.
    static constexpr uint32_t A_SIZE = 37, B_SIZE = 1000, C_SIZE = 50;

    // The two containers differ only in B's bytes. In the scrambled one, byte i of B is XORed with
    // m_key[i % 20], where i counts from the start of the entry, not the container. Because 251 is
    // prime and not a multiple of 20, position i of B holds i % 251, so a misplaced read shows up.
    void SetUp() override {
        CFileLayerTest::SetUp();
        for (uint32_t i = 0; i < B_SIZE; ++i)
            m_plain += static_cast<char>(i % 251);
        for (size_t i = 0; i < m_key.size(); ++i)
            m_key[i] = static_cast<uint8_t>(0x5A + 29 * i);
        std::string scrambled = m_plain;
        for (uint32_t i = 0; i < B_SIZE; ++i)
            scrambled[i] = static_cast<char>(scrambled[i] ^ m_key[i % 20]);
        write("plain.pfs", std::string(A_SIZE, 'a') + m_plain + std::string(C_SIZE, 'c'));
        write("scrambled.pfs", std::string(A_SIZE, 'a') + scrambled + std::string(C_SIZE, 'c'));
    }

    // Builds by hand the index a loader would produce. It lists only B, at offset A_SIZE with size
    // B_SIZE, and carries the scrambled flag and the key that openEntry uses to descramble.
    std::shared_ptr<CPackFile::CPackFileInfo> index(const std::string& container, bool scrambled) {
        auto idx = std::make_shared<CPackFile::CPackFileInfo>();
        idx->path = container;
        idx->scrambled = scrambled;
        idx->key = m_key;
        idx->entries["b.bin"] = CPackFile::CFileInfo(container, A_SIZE, B_SIZE);
        return idx;
    }

    // openEntry returns false on success. The given name becomes path(), while the container's
    // name is reported by containerName().
    void openB(CPackFile& f, bool scrambled) {
        const std::string container = scrambled ? "scrambled.pfs" : "plain.pfs";
        auto idx = index(container, scrambled);
        ASSERT_FALSE(f.openEntry("dir\\b.bin", idx->entries["b.bin"], idx));
    }

    std::string m_plain;
    CPackFile::KEY m_key{};
};

// Although the buffer is 100 bytes larger than the entry, the read stops at B's end and returns
// none of C's bytes. A second read returns 0 and leaves the position at B_SIZE.
TEST_F(PackEntryTest, ReadsStayInsideTheEntry) {
    CPackFile f;
    openB(f, false);
    EXPECT_EQ(f.path(), "dir\\b.bin");
    EXPECT_EQ(f.containerName(), "plain.pfs");
    EXPECT_EQ(f.size(), B_SIZE);
    EXPECT_EQ(f.tell(), 0);
    std::string buf(B_SIZE + 100, '\0');
    EXPECT_EQ(f.read(buf.data(), buf.size()), B_SIZE);
    EXPECT_EQ(buf.substr(0, B_SIZE), m_plain);
    EXPECT_EQ(f.read(buf.data(), buf.size()), 0u);
    EXPECT_EQ(f.tell(), B_SIZE);
}

// Each row gives the starting position, the origin, the offset, whether the seek is accepted, and
// the position after it. Offsets are relative to the entry, and only positions from 0 to S are
// reachable. A refused seek returns false and leaves the position unchanged. INT64_MAX and
// INT64_MIN would overflow if added to a position, and they are refused. Origin 3 is unknown.
TEST_F(PackEntryTest, SeeksOutsideTheEntryAreRefusedFromEveryOrigin) {
    const int64_t S = B_SIZE;
    struct {
        int64_t start;  // position before the seek
        int origin;
        int64_t offset;
        bool accepted;
        int64_t after;
    } cases[] = {
        {0, CFile::SEEK_FROM_START, 0, true, 0},
        {0, CFile::SEEK_FROM_START, S, true, S},
        {0, CFile::SEEK_FROM_START, S + 1, false, 0},
        {5, CFile::SEEK_FROM_START, -1, false, 5},  // would reach entry A
        {5, CFile::SEEK_FROM_END, 0, true, S},
        {5, CFile::SEEK_FROM_END, -S, true, 0},
        {5, CFile::SEEK_FROM_END, 1, false, 5},  // would reach entry C
        {5, CFile::SEEK_FROM_END, -S - 1, false, 5},
        {S, CFile::SEEK_FROM_CURRENT, 10, false, S},
        {S - 5, CFile::SEEK_FROM_CURRENT, 10, false, S - 5},
        {S - 5, CFile::SEEK_FROM_CURRENT, 5, true, S},
        {3, CFile::SEEK_FROM_CURRENT, -3, true, 0},
        {3, CFile::SEEK_FROM_CURRENT, -4, false, 3},
        {3, CFile::SEEK_FROM_CURRENT, INT64_MAX, false, 3},
        {3, CFile::SEEK_FROM_END, INT64_MIN, false, 3},
        {3, 3, 0, false, 3},
    };
    CPackFile f;
    openB(f, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "from " << c.start << " origin " << c.origin << " by " << c.offset);
        // Each row starts from its own absolute position, so a refused seek in one row cannot
        // affect the next.
        ASSERT_TRUE(f.seek(c.start, CFile::SEEK_FROM_START));
        EXPECT_EQ(f.seek(c.offset, c.origin), c.accepted);
        EXPECT_EQ(f.tell(), c.after);
        char byte = 0;
        // Reading one byte proves that the reported position really addresses that byte of B, and
        // that reading at S stops at the entry's end.
        const size_t n = f.read(&byte, 1);
        if (c.after == S) {
            EXPECT_EQ(n, 0u) << "a read at the end returns nothing";
        } else {
            ASSERT_EQ(n, 1u);
            EXPECT_EQ(byte, m_plain[c.after]);
        }
    }
}

// Any mix of seeks and reads returns only the entry's own bytes, in place, descrambled or raw.
TEST_F(PackEntryTest, RandomSeeksAndReadsNeverReturnANeighboursBytes) {
    // Every mix of scrambled and raw is tried. setRaw(true) skips descrambling, so a scrambled
    // container then returns its stored XORed bytes.
    for (bool scrambled : {false, true}) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "scrambled " << scrambled << " raw " << raw);
            CPackFile f;
            f.setRaw(raw);
            openB(f, scrambled);
            // The fixed seed makes the run repeatable. next(3) chooses one of the three origins.
            // The offset spans -1100..1099, well past both edges of the 1000-byte entry, so many
            // seeks must be refused.
            uint32_t rng = 12345;
            auto next = [&rng](uint32_t bound) {
                rng = rng * 1103515245u + 12345u;
                return (rng >> 8) % bound;
            };
            std::string buf(400, '\0');
            for (int step = 0; step < 3000; ++step) {
                const int origin = static_cast<int>(next(3));
                const int64_t offset = static_cast<int64_t>(next(2 * B_SIZE + 200)) - B_SIZE - 100;
                const int64_t before = f.tell();
                if (!f.seek(offset, origin)) {
                    ASSERT_EQ(f.tell(), before);
                }
                const int64_t pos = f.tell();
                ASSERT_GE(pos, 0);
                ASSERT_LE(pos, B_SIZE);
                // Each read asks for 1..400 bytes.
                const size_t want = next(static_cast<uint32_t>(buf.size())) + 1;
                const size_t n = f.read(buf.data(), want);
                // A read returns what was asked for, cut short at the end of the entry. For
                // example, at position 990 a request for 50 bytes returns 10.
                ASSERT_EQ(n, std::min<size_t>(want, static_cast<size_t>(B_SIZE - pos)));
                for (size_t i = 0; i < n; ++i) {
                    const size_t p = static_cast<size_t>(pos) + i;
                    char expected = m_plain[p];
                    // A raw read of a scrambled container returns the plain byte XORed with the
                    // key at its entry position, which is how the container stores it.
                    if (scrambled && raw) expected = static_cast<char>(expected ^ m_key[p % 20]);
                    ASSERT_EQ(buf[i], expected) << "entry position " << p;
                }
            }
        }
    }
}

// Start positions step by 7 across the whole entry, with lengths around the 20-byte key period, so
// the descrambling phase is checked at every offset modulo 20. substr shortens the expected text
// near the end just as the read is shortened, and at start B_SIZE both sides are empty.
TEST_F(PackEntryTest, DescramblingFromAnyPositionMatchesTheWholeEntry) {
    CPackFile f;
    openB(f, true);
    ASSERT_EQ(readAll(f), m_plain);
    std::string buf(B_SIZE, '\0');
    for (uint32_t start = 0; start <= B_SIZE; start += 7) {
        for (uint32_t len : {1u, 19u, 20u, 21u, 161u, 400u}) {
            ASSERT_TRUE(f.seek(start, CFile::SEEK_FROM_START));
            const size_t n = f.read(buf.data(), len);
            ASSERT_EQ(buf.substr(0, n), m_plain.substr(start, len)) << start << "+" << len;
        }
    }
    // A copied clone reads with the same entry, index and descrambling.
    ASSERT_TRUE(f.seek(25, CFile::SEEK_FROM_START));
    auto copy = std::dynamic_pointer_cast<CPackFile>(f.clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), B_SIZE);
    EXPECT_EQ(readAll(*copy), m_plain.substr(25));
}

// Descramble XORs n bytes from the pointer with key[(position + i) % 20]. Positions beyond 32
// bits, offsets that leave the buffer unaligned, and lengths around multiples of 20 and 64 are all
// covered. Comparing the whole vector also proves that bytes outside [offset, offset + n) are left
// alone.
TEST(PackDescramble, EqualsBytewiseXorForEveryPhaseAndLength) {
    CPackFile::KEY key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 37 + 1);
    std::vector<uint8_t> data(1200), want;
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    for (uint64_t position : {0ull, 1ull, 19ull, 20ull, 33ull, 0xFFFFFFFFull, 0x123456789ull}) {
        for (size_t offset : {0u, 1u, 3u}) {  // unaligned buffers too
            for (size_t n : {0u, 1u, 63u, 64u, 159u, 160u, 161u, 999u}) {
                std::vector<uint8_t> got = data;
                want = data;
                for (size_t i = 0; i < n; ++i)
                    want[offset + i] ^= key[(position + i) % 20];
                // For example, position 19 and n 2 XOR the first byte with key[19] and the second
                // with key[0].
                CPackFile::Descramble(got.data() + offset, n, position, key);
                ASSERT_EQ(got, want) << "position " << position << " offset " << offset << " n " << n;
            }
        }
    }
}

// A loose file opened by path becomes an entry at offset 0 covering the whole file and has no
// container name. Seeking past its 5 bytes is refused as it would be for a packed entry. After
// close, read gives 0 and tell and size give -1.
TEST_F(PackEntryTest, LooseFileIsAnEntryCoveringTheWholeFile) {
    write("loose.txt", "hello");
    CPackFile f;
    ASSERT_FALSE(f.open("loose.txt"));
    EXPECT_EQ(f.containerName(), "");
    EXPECT_EQ(f.size(), 5);
    EXPECT_EQ(f.entryInfo().offset, 0u);
    EXPECT_EQ(f.entryInfo().size, 5u);
    EXPECT_FALSE(f.seek(6, CFile::SEEK_FROM_START));
    EXPECT_FALSE(f.seek(1, CFile::SEEK_FROM_END));
    EXPECT_EQ(readAll(f), "hello");
    f.close();
    EXPECT_EQ(f.read(nullptr, 1), 0u);
    EXPECT_EQ(f.tell(), -1);
    EXPECT_EQ(f.size(), -1);
    EXPECT_EQ(f.containerName(), "");
}

// If the container is missing, openEntry returns true and the file stays closed. An entry may
// claim more bytes than the container holds. The 5000-byte entry starting at A_SIZE + B_SIZE reads
// only the 50 'c' bytes that are really there. An offset beyond the file reads nothing.
TEST_F(PackEntryTest, DamagedEntriesFailOrReadShort) {
    CPackFile f;
    auto idx = index("gone.pfs", false);
    EXPECT_TRUE(f.openEntry("x", idx->entries["b.bin"], idx)) << "container missing";
    EXPECT_FALSE(f.isOpen());

    // An entry that claims more bytes than the container holds reads what is there.
    const CPackFile::CFileInfo tooLong("plain.pfs", A_SIZE + B_SIZE, 5000);
    ASSERT_FALSE(f.openEntry("x", tooLong, idx));
    EXPECT_EQ(readAll(f), std::string(C_SIZE, 'c'));
    const CPackFile::CFileInfo pastEnd("plain.pfs", 0xFFFFFFF0u, 100);
    ASSERT_FALSE(f.openEntry("x", pastEnd, idx));
    EXPECT_EQ(readAll(f), "");
}

}  // namespace
}  // namespace solvane
