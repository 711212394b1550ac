/*
 * Tests the back-end that reads pre-drawn glyph pictures out of "rft" files. Such a file is a
 * four-byte magic, an index of eight-byte entries (32-bit little-endian offset, then size) and the
 * records after it. TRft builds these files in memory and CMemoryFiles serves them by name,
 * counting opens. The CRenderedFont or CRenderedFontFile under test reads them back through the
 * file layer and the standard image loaders. As in the rest of this code, Select, OpenGlyph,
 * GetGlyph and open return false on success and true on failure.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "font/RenderedFont.h"
#include "render/ImageLoaders.h"
#include "render/image/MemoryFile.h"
#include "render/image/Png.h"

namespace solvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Index lengths of the versions: the code ranges' counts added up.
constexpr uint64_t kEntries0 = 94 + 63 + 7868 + 2661 + 2493;
// One more than rft0 in the third range: rft1 gives 0x8140 an entry, so 0x8140 sits at 157 in
// rft1, while in rft0 0x8141 takes 157. That range is counted linearly to 0x9FFC, since 0x9FFC −
// 0x8140 + 1 = 7869, and 0xE040 follows it at 94 + 63 + 7869.
constexpr uint64_t kEntries1 = 94 + 63 + 7869 + 2661 + 2493;
// In rft3, entry 0 holds the text description, so every Shift_JIS position moves up by one.
constexpr uint64_t kEntries3Sjis = 1 + kEntries1;
// The UTF-8 layout of rft3 is the description, 0x21–0x7E (94), 0x80–0xD7FF (0xD800 − 0x80 = 55168)
// and 0xE000–0xFFFF (8192). Surrogates and codes above U+FFFF have no entry.
constexpr uint64_t kEntries3Utf8 = 1 + 94 + 55168 + 8192;

// Where 'A' (0x41) sits in each layout.
constexpr uint64_t kA = 0x41 - 0x21;
// 'A' is entry 32 in the rft0/rft1 layout and 33 in rft3, behind the description.
constexpr uint64_t kA3 = 1 + kA;

// Writes little-endian. The caller must already have sized b to at least at + 4 bytes.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A generated font file: the magic, an index of `entries` entries (empty unless a record is
// given) and the records after it; `lies` overwrite index entries with any offset and size.
struct TRft {
    std::string magic = "rft1";
    // The rft1 index length by default. Tests that change the magic must also set the length that
    // layout expects.
    uint64_t entries = kEntries1;
    // Records keyed by index position. Build appends them in ascending position order.
    std::map<uint64_t, Bytes> records;
    // Written after the records, so they override whatever a real record put at that position.
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> lies;

    // With the default 13180 entries the index ends at 4 + 8 × 13180 = 105444, so the first record
    // starts at that offset. Every entry without a record stays zero.
    Bytes Build() const {
        Bytes out(magic.begin(), magic.end());
        // Fixes the index start at byte 4 and fills the whole index with zeros.
        out.resize(4 + 8 * entries);
        for (const auto& [position, record] : records) {
            // A record past the index has no entry to point at and is dropped. With entries = kA
            // this leaves no 'A' entry at all.
            if (position >= entries) continue;
            // The offset is the length so far, taken before the record is appended.
            PutLe32(out, 4 + 8 * position, static_cast<uint32_t>(out.size()));
            PutLe32(out, 8 + 8 * position, static_cast<uint32_t>(record.size()));
            out.insert(out.end(), record.begin(), record.end());
        }
        for (const auto& [position, entry] : lies) {
            PutLe32(out, 4 + 8 * position, entry.first);
            PutLe32(out, 8 + 8 * position, entry.second);
        }
        return out;
    }
};

// The bytes of the string, with no terminator.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

enum KIND { GREY, RGBA, RGB };

// A w × h PNG whose every pixel is `pixel` (B, G, R, A bytes; grey takes the first).
Bytes Png(int w, int h, KIND kind, std::array<uint8_t, 4> pixel) {
    // Grey images have one byte per pixel. The two 32-bit kinds differ only in whether the alpha
    // byte is kept.
    const int bits = kind == GREY   ? ISurface::BITS_8
                     : kind == RGBA ? ISurface::BITS_32_ALPHA
                                    : ISurface::BITS_32;
    CSurface s;
    EXPECT_FALSE(s.Create(w, h, bits, 0));
    const int bpp = s.GetBytesPerPixel();
    // Copies the first bpp bytes of pixel into every pixel, so a grey image takes only pixel[0].
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(s.GetLine(y) + x * bpp, pixel.data(), static_cast<size_t>(bpp));
    Bytes out;
    CPng png;
    EXPECT_FALSE(png.WriteToMemory(s, out, {}));
    return out;
}

// The stock record for a glyph that should draw: a grey image of value 0x80.
Bytes GreyGlyph(int w = 5, int h = 7) {
    return Png(w, h, GREY, {0x80, 0, 0, 0});
}

// Game files held in memory, counting how often one is opened.
class CMemoryFiles : public CFileFactory {
public:
    // Each file gets a pointer back to the factory, so open can look names up and count hits.
    std::shared_ptr<CFile> create() const override { return std::make_shared<CNamed>(this); }

    std::map<std::string, Bytes> files;
    // Mutable because open works through a const pointer. Only opens that find a name are counted.
    mutable int opens = 0;

private:
    class CNamed : public CMemoryFile {
    public:
        explicit CNamed(const CMemoryFiles* owner) : m_owner(owner) {}
        // An unknown name fails without being counted, so a test can probe several names and still
        // count the one real open.
        bool open(const std::string& name) override {
            const auto it = m_owner->files.find(name);
            if (it == m_owner->files.end()) return true;
            ++m_owner->opens;
            // Replaces this object's memory-file state with a fresh one over a copy of the stored
            // bytes, starting at position 0.
            CMemoryFile::operator=(CMemoryFile(it->second));
            return false;
        }

    private:
        const CMemoryFiles* m_owner;
    };
};

class RenderedFontTest : public ::testing::Test {
protected:
    // ForgetCharsets is called on the class, so it clears state shared by every CRenderedFontFile.
    // Without it, a charset remembered in one test could carry into the next.
    void SetUp() override { CRenderedFontFile::ForgetCharsets(); }

    std::shared_ptr<CMemoryFiles> files = std::make_shared<CMemoryFiles>();
    // The loaders and the font share the same in-memory files, so records decode from what the
    // tests store.
    std::shared_ptr<CImageLoaders> loaders = CImageLoaders::CreateStandard(files);
    CRenderedFont font{loaders, files};
};

// ---- Index positions ----

struct TPositionCase {
    const char* name;
    const char* magic;
    const char* charset;  // "rft3" description's CHARSET, null for none
    uint32_t code;
    int64_t position;  // -1: the code has no entry
};

// Each case builds an index of the length its layout expects and puts "HELLO" only at the expected
// position. A hit anywhere else reads a zero entry and fails. For example, rft1 0x889F lands at
// 157 + (0x889F − 0x8140) = 157 + 1887 = 2044.
TEST_F(RenderedFontTest, IndexPositions) {
    const TPositionCase cases[] = {
        {"rft0 first", "rft0", nullptr, 0x21, 0},
        {"rft0 half-width kana", "rft0", nullptr, 0xA1, 94},
        {"rft0 has no ideographic space", "rft0", nullptr, 0x8140, -1},
        {"rft0 after it", "rft0", nullptr, 0x8141, 94 + 63},
        {"rft0 last", "rft0", nullptr, 0xF9FC, kEntries0 - 1},
        {"rft0 space", "rft0", nullptr, 0x20, -1},
        {"rft0 between ranges", "rft0", nullptr, 0x7F, -1},
        {"rft0 above", "rft0", nullptr, 0xFA40, -1},
        {"rft1 ideographic space", "rft1", nullptr, 0x8140, 94 + 63},
        {"rft1 sjis 889F", "rft1", nullptr, 0x889F, 94 + 63 + (0x889F - 0x8140)},
        {"rft1 E040", "rft1", nullptr, 0xE040, 94 + 63 + 7869},
        {"rft2 as rft1", "rft2", nullptr, 0x889F, 94 + 63 + (0x889F - 0x8140)},
        {"rft3 sjis without charset", "rft3", nullptr, 0x889F, 1 + 94 + 63 + (0x889F - 0x8140)},
        {"rft3 other charset", "rft3", "SHIFT_JIS", 0x41, kA3},
        {"rft3 charset compared exactly", "rft3", "utf-8", 0x3042, -1},
        {"rft3 utf-8 hiragana", "rft3", "UTF-8", 0x3042, 1 + 94 + (0x3042 - 0x80)},
        {"rft3 utf-8 private use", "rft3", "UTF-8", 0xE000, 1 + 94 + 55168},
        {"rft3 utf-8 last", "rft3", "UTF-8", 0xFFFF, kEntries3Utf8 - 1},
        {"rft3 utf-8 surrogate", "rft3", "UTF-8", 0xD800, -1},
        {"rft3 utf-8 above U+FFFF", "rft3", "UTF-8", 0x1F600, -1},
        {"rft3 utf-8 sjis code is a char", "rft3", "UTF-8", 0x889F, 1 + 94 + (0x889F - 0x80)},
    };
    // Gives each case its own file name.
    int n = 0;
    for (const TPositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRft rft;
        rft.magic = c.magic;
        const bool three = rft.magic == "rft3";
        const bool utf8 = c.charset && std::string(c.charset) == "UTF-8";
        // A wrong index length would make the file itself unusable, which would hide what the case
        // tests.
        rft.entries = rft.magic == "rft0" ? kEntries0
                      : !three            ? kEntries1
                      : utf8              ? kEntries3Utf8
                                          : kEntries3Sjis;
        // Without CHARSET, and with "utf-8" in lower case, an rft3 file falls back to the
        // Shift_JIS layout.
        if (three)
            rft.records[0] =
                Text(c.charset ? "[FONT]\nCHARSET=" + std::string(c.charset) + "\n" : "[FONT]\n");
        if (c.position >= 0) rft.records[static_cast<uint64_t>(c.position)] = Text("HELLO");
        const std::string name = "pos" + std::to_string(n++) + ".rft";
        files->files[name] = rft.Build();

        CRenderedFontFile file(files);
        // Cases of −1 store no glyph record, so the code must have no entry or land on an empty
        // one.
        if (c.position < 0) {
            EXPECT_TRUE(file.OpenGlyph(name, c.code));
            continue;
        }
        ASSERT_FALSE(file.OpenGlyph(name, c.code));
        EXPECT_EQ(file.size(), 5);
        char text[8] = {};
        EXPECT_EQ(file.read(text, sizeof text), 5u);
        EXPECT_STREQ(text, "HELLO");
        EXPECT_EQ(file.IsColour(), rft.magic == "rft2");
        // rft2 reports Version 1, sharing the rft1 layout; only IsColour tells it apart.
        EXPECT_EQ(file.Version(), rft.magic == "rft0" ? 0 : three ? 3 : 1);
    }
}

// After OpenGlyph the file is a view of one record. Reads stop at its end even though "WORLD"
// follows at once in the file.
TEST_F(RenderedFontTest, RecordIsABoundedStream) {
    TRft rft;
    rft.records[kA] = Text("HELLO");
    rft.records[kA + 1] = Text("WORLD");
    files->files["s.rft"] = rft.Build();
    CRenderedFontFile file(files);
    ASSERT_FALSE(file.OpenGlyph("s.rft", 'A'));
    std::string text(100, '\0');
    EXPECT_EQ(file.read(text.data(), text.size()), 5u);  // cut at the record end
    EXPECT_EQ(text.substr(0, 5), "HELLO");
    EXPECT_EQ(file.tell(), 5);
    EXPECT_EQ(file.read(text.data(), 1), 0u);

    // Unlike open, seek returns true on success. Positions count from the record start, so −2 from
    // the end of 5 bytes gives 3.
    EXPECT_TRUE(file.seek(-2, CFile::SEEK_FROM_END));
    EXPECT_EQ(file.tell(), 3);
    EXPECT_EQ(file.read(text.data(), 10), 2u);
    EXPECT_EQ(text.substr(0, 2), "LO");
    // After reading "LO" the position is 5, and 5 − 4 gives 1.
    EXPECT_TRUE(file.seek(-4, CFile::SEEK_FROM_CURRENT));
    EXPECT_EQ(file.tell(), 1);
    // Both seeks leave the record and are refused, and the position stays at 1.
    EXPECT_FALSE(file.seek(1, CFile::SEEK_FROM_END));  // outside the record: refused
    EXPECT_FALSE(file.seek(-1, CFile::SEEK_FROM_START));
    EXPECT_EQ(file.tell(), 1);
    EXPECT_TRUE(file.seek(0, CFile::SEEK_FROM_START));
    EXPECT_EQ(file.size(), 5);

    file.close();
    // Once closed, the view reports −1 for position and size and reads nothing.
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.size(), -1);
    EXPECT_EQ(file.read(text.data(), 1), 0u);
}

// ---- Spaces and glyphs ----

struct TFallbackCase {
    int size;
    MULTIBYTE encoding;
    uint32_t code;
    int advance;  // -1: the glyph fails
};

// Select("f", …, size) opens f_<size>.rft, so one file is built per size. An ASCII space takes
// half the size rounded up (24 gives 12, 25 gives 13). An ideographic space takes the full size,
// whether given as Shift_JIS 0x8140 or as 0x3000. Under UTF-8, 0x8140 is no space, and rft0 has no
// entry for it, so it fails.
TEST_F(RenderedFontTest, SpaceFallbacks) {
    for (int size : {24, 25}) {
        TRft rft;
        rft.magic = "rft0";
        rft.entries = kEntries0;
        rft.records[kA] = GreyGlyph();
        rft.records[kA + 1] = {};  // 'B' has an entry but no record
        files->files["f_" + std::to_string(size) + ".rft"] = rft.Build();
    }
    const MULTIBYTE S = MULTIBYTE::SHIFT_JIS, U = MULTIBYTE::UTF_8;
    const TFallbackCase cases[] = {
        {24, S, 0x20, 12},   {25, S, 0x20, 13}, {24, S, 0x8140, 24}, {25, S, 0x3000, 25}, {24, U, 0x3000, 24},
        {24, U, 0x8140, -1}, {24, S, 0x42, -1}, {24, S, 0x7F, -1},   {24, S, 0, -1},
    };
    for (const TFallbackCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " 0x" << std::hex << c.code);
        font.SetEncoding(c.encoding);
        ASSERT_FALSE(font.Select("f", 128, c.size, false, false, false));
        TGlyph g;
        // Preset so that a space which left advance unset would show as 99.
        g.advance = 99;
        if (c.advance < 0) {
            EXPECT_TRUE(font.GetGlyph(c.code, g));
            continue;
        }
        ASSERT_FALSE(font.GetGlyph(c.code, g));
        EXPECT_EQ(g.advance, c.advance);
        EXPECT_EQ(g.cellHeight, c.size);
        // Spaces carry no bitmap; only their advance and cell height matter.
        EXPECT_EQ(g.bitmap, nullptr);
        EXPECT_EQ(g.bytesPerPixel, 0);
    }
}

// rft1 has an entry for 0x8140 at 157, so its 20-pixel record wins over the 24-pixel full-width
// fallback.
TEST_F(RenderedFontTest, IdeographicSpaceOfAnRft1FileComesFromItsRecord) {
    TRft rft;
    rft.records[kA] = GreyGlyph();
    rft.records[94 + 63] = Png(20, 24, GREY, {0, 0, 0, 0});
    files->files["g_24.rft"] = rft.Build();
    ASSERT_FALSE(font.Select("g", 128, 24, false, false, false));
    TGlyph g;
    ASSERT_FALSE(font.GetGlyph(0x8140, g));
    EXPECT_EQ(g.advance, 20);
    EXPECT_EQ(g.bytesPerPixel, 1);
}

struct TDecodeCase {
    const char* name;
    const char* magic;
    KIND kind;
    int bytesPerPixel;
    std::vector<uint8_t> pixel;
};

// Advance, width and cell height come from the 3 × 2 picture, not from the selected size 16.
// Coverage fonts (rft1) reduce each pixel to one byte: the grey value, or the alpha of a colour
// picture, which is 0xFF when the picture has no alpha. rft2, and rft3 with COLOR_32=1, keep four
// BGRA bytes.
TEST_F(RenderedFontTest, PixelSizeComesFromTheDecodedRecord) {
    const std::array<uint8_t, 4> bgra = {0x10, 0x20, 0x30, 0x40};
    const TDecodeCase cases[] = {
        {"grey in a coverage font", "rft1", GREY, 1, {0x10}},
        {"grey in a colour font", "rft2", GREY, 1, {0x10}},
        {"colour in a coverage font gives alpha", "rft1", RGBA, 1, {0x40}},
        {"opaque colour in a coverage font", "rft1", RGB, 1, {0xFF}},
        {"colour in a colour font", "rft2", RGBA, 4, {0x10, 0x20, 0x30, 0x40}},
        {"opaque colour in a colour font", "rft2", RGB, 4, {0x10, 0x20, 0x30, 0xFF}},
        {"rft3 COLOR_32", "rft3", RGBA, 4, {0x10, 0x20, 0x30, 0x40}},
    };
    int n = 0;
    for (const TDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRft rft;
        rft.magic = c.magic;
        uint64_t a = kA;
        if (rft.magic == "rft3") {
            rft.entries = kEntries3Sjis;
            // The description lines end in CRLF, and they must still parse.
            rft.records[0] = Text("[FONT]\r\nCOLOR_32=1\r\n");
            a = kA3;
        }
        rft.records[a] = Png(3, 2, c.kind, bgra);
        // A new face name per case, so the reused font opens each case's own file rather than
        // keeping the previous one.
        const std::string face = "d" + std::to_string(n++);
        files->files[face + "_16.rft"] = rft.Build();
        ASSERT_FALSE(font.Select(face, 128, 16, false, false, false));
        TGlyph g;
        ASSERT_FALSE(font.GetGlyph('A', g));
        EXPECT_EQ(g.advance, 3);
        EXPECT_EQ(g.width, 3);
        EXPECT_EQ(g.cellHeight, 2);
        EXPECT_EQ(g.height, 2);
        EXPECT_EQ(g.left, 0);
        EXPECT_EQ(g.top, 0);
        ASSERT_EQ(g.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(g.pitch, 3 * c.bytesPerPixel);
        // Every byte of the bitmap is read, so an over-read shows under the address sanitizer.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* p = g.bitmap + y * g.pitch + x * g.bytesPerPixel;
                EXPECT_EQ(std::vector<uint8_t>(p, p + g.bytesPerPixel), c.pixel) << x << "," << y;
            }
    }
}

// ---- Selecting ----

TEST_F(RenderedFontTest, SelectReadsTheDescriptionOfAnRft3File) {
    TRft rft;
    rft.magic = "rft3";
    rft.entries = kEntries3Utf8;
    // The description sets the strikeout and underline metrics, colour, and the UTF-8 layout, so
    // 0x3042 is looked up at 1 + 94 + (0x3042 − 0x80).
    rft.records[0] = Text(
        "[FONT]\nCHARSET=UTF-8\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=11\nUNDERSCORE_SIZE=1\n"
        "UNDERSCORE_POSITION=22\nCOLOR_32=1\n");
    rft.records[1 + 94 + (0x3042 - 0x80)] = Png(4, 4, RGBA, {1, 2, 3, 4});
    files->files["meta_24.rft"] = rft.Build();
    font.SetEncoding(MULTIBYTE::UTF_8);
    ASSERT_FALSE(font.Select("meta", 128, 24, false, false, false));
    EXPECT_EQ(font.GetSize(), 24);
    EXPECT_EQ(font.GetStrikeoutThickness(), 2);
    EXPECT_EQ(font.GetStrikeoutOffset(), 11);
    EXPECT_EQ(font.GetUnderlineThickness(), 1);
    EXPECT_EQ(font.GetUnderlineOffset(), 22);
    EXPECT_TRUE(font.IsColour());
    TGlyph g;
    ASSERT_FALSE(font.GetGlyph(0x3042, g));
    EXPECT_EQ(g.bytesPerPixel, 4);
    // The description is not decoded as a picture, so it raises no warning either.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(font.GetGlyph(0, g));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Every failing Select must leave the last good file, its size and its glyphs in place.
TEST_F(RenderedFontTest, SelectFallsThroughAndKeepsTheCurrentFile) {
    TRft rft;
    rft.records[kA] = GreyGlyph(6, 24);
    files->files["a_24.rft"] = rft.Build();
    // Only the second try finds this one: the name with ".rft" once more.
    files->files["b_24.rft.rft"] = rft.Build();
    TRft noA;
    // An index of 32 entries has no entry for 'A'. Opening this file is refused with a warning.
    noA.entries = kA;  // the index ends before 'A'
    files->files["c_24.rft"] = noA.Build();

    ASSERT_FALSE(font.Select("a", 128, 24, true, true, true));
    EXPECT_EQ(font.FileName(), "a_24.rft");
    EXPECT_FALSE(font.IsColour());
    EXPECT_EQ(font.GetStrikeoutThickness(), 0);

    ::testing::internal::CaptureStderr();
    for (const auto& [face, size] : std::vector<std::pair<std::string, int>>{
             {"missing", 24}, {"a", 25}, {"a", 0}, {"a", 256}, {"c", 24}}) {
        SCOPED_TRACE(face + " " + std::to_string(size));
        EXPECT_TRUE(font.Select(face, 128, size, false, false, false));
        EXPECT_EQ(font.FileName(), "a_24.rft");
        EXPECT_EQ(font.GetSize(), 24);
        TGlyph g;
        ASSERT_FALSE(font.GetGlyph('A', g));
        EXPECT_EQ(g.advance, 6);
    }
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("c_24.rft"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("missing"), std::string::npos) << warnings;  // a missing file is no fault

    ASSERT_FALSE(font.Select("b", 128, 24, false, false, false));
    EXPECT_EQ(font.FileName(), "b_24.rft");
    TGlyph g;
    EXPECT_FALSE(font.GetGlyph('A', g));
}

// Selecting the same face and size twice, then drawing ten glyphs and a space, must open the file
// only once.
TEST_F(RenderedFontTest, OneOpenServesAFace) {
    TRft rft;
    for (uint64_t i = 0; i < 5; ++i)
        rft.records[kA + i] = GreyGlyph(static_cast<int>(3 + i), 12);
    files->files["o_12.rft"] = rft.Build();
    ASSERT_FALSE(font.Select("o", 128, 12, false, false, false));
    ASSERT_FALSE(font.Select("o", 128, 12, false, false, false));
    for (int round = 0; round < 2; ++round)
        for (uint32_t code = 'A'; code <= 'E'; ++code) {
            TGlyph g;
            ASSERT_FALSE(font.GetGlyph(code, g));
            EXPECT_EQ(g.advance, static_cast<int>(3 + code - 'A'));
        }
    TGlyph space;
    EXPECT_FALSE(font.GetGlyph(0x20, space));
    EXPECT_EQ(files->opens, 1);
}

TEST_F(RenderedFontTest, FileOnDiskThroughTheFileLayer) {
    // A directory named after the process id, so parallel runs don't write into each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("solvane-rft-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TRft rft;
    rft.records[kA] = GreyGlyph(7, 9);
    const Bytes bytes = rft.Build();
    const std::string path = (dir / "disk_9.rft").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);

    // No file factory is given, so names go straight to disk. Select appends _9.rft to the full
    // path prefix.
    CRenderedFont disk(CImageLoaders::CreateStandard(nullptr));
    ASSERT_FALSE(disk.Select((dir / "disk").string(), 128, 9, false, false, false));
    TGlyph g;
    ASSERT_FALSE(disk.GetGlyph('A', g));
    EXPECT_EQ(g.advance, 7);
    EXPECT_EQ(g.cellHeight, 9);
    std::filesystem::remove_all(dir);
}

// ---- Damaged files ----

struct TDamageCase {
    const char* name;
    std::function<void(TRft&)> damage;
    bool selects;
    uint32_t code;  // asked for after a successful Select; it must fail
    bool warns;
};

// Each case starts from a valid rft1 with 'A', damages it, and expects Select either to fail or to
// succeed with one glyph that fails. That glyph is asked for twice, yet exactly one warning may
// name the file. 'A' must still draw afterwards.
TEST_F(RenderedFontTest, DamagedFilesFailWithOneWarning) {
    std::string bigDescription = "[FONT]\nCHARSET=UTF-8\n";
    // Padded until it is just over 64 KiB.
    while (bigDescription.size() <= 64 * 1024)
        bigDescription += "; padding padding padding padding\n";
    const TDamageCase cases[] = {
        {"unknown magic", [](TRft& r) { r.magic = "rftX"; }, false, 0, true},
        {"upper-case magic", [](TRft& r) { r.magic = "RFT1"; }, false, 0, true},
        {"two bytes",
         [](TRft& r) {
             r.magic = "rf";
             r.entries = 0;
         },
         false, 0, true},
        {"index cut before A", [](TRft& r) { r.entries = kA; }, false, 0, true},
        {"record offset past the end",
         [](TRft& r) {
             r.lies[kA + 1] = {0x7FFFFFF0u, 4};
         },
         true, 'B', true},
        {"record size past the end",
         [](TRft& r) {
             r.lies[kA + 1] = {4, 0x00100000u};
         },
         true, 'B', true},
        {"record above 16 MiB",
         [](TRft& r) {
             // The size 0x01000001 is one byte over 16 MiB.
             r.lies[kA + 1] = {4, 0x01000001u};
         },
         true, 'B', true},
        {"offset and size wrap",
         [](TRft& r) {
             // 0xFFFFFFF0 + 0x20 is 0x100000010, which wraps to 0x10 in 32 bits and would pass a
             // naive end check.
             r.lies[kA + 1] = {0xFFFFFFF0u, 0x20};
         },
         true, 'B', true},
        {"record is no image", [](TRft& r) { r.records[kA + 1] = Text("not a picture"); }, true, 'B', true},
        {"truncated record image",
         [](TRft& r) {
             Bytes png = GreyGlyph(30, 30);
             png.resize(png.size() / 2);
             r.records[kA + 1] = png;
         },
         true, 'B', true},
        {"missing record is no fault", [](TRft&) {}, true, 'B', false},
        {"description above 64 KiB",
         [&](TRft& r) {
             // The oversized description is refused, so the file falls back to Shift_JIS ranges.
             // 'A' stays reachable at kA3, while 0x3042 has no entry there.
             r.magic = "rft3";
             r.entries = kEntries3Utf8;
             r.records.clear();
             r.records[0] = Text(bigDescription);
             // Read as Shift_JIS ranges, so 'A' is at the same place in either layout.
             r.records[kA3] = GreyGlyph();
         },
         true, 0x3042, true},
    };
    int n = 0;
    for (const TDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRft rft;
        rft.records[kA] = GreyGlyph();
        c.damage(rft);
        const std::string face = "damaged" + std::to_string(n++);
        files->files[face + "_24.rft"] = rft.Build();

        // A fresh font per case, so no earlier case's file stays selected.
        CRenderedFont damaged(loaders, files);
        ::testing::internal::CaptureStderr();
        // Select returns false on success, hence the negation.
        EXPECT_EQ(damaged.Select(face, 128, 24, false, false, false), !c.selects);
        if (c.selects) {
            for (int i = 0; i < 2; ++i) {
                TGlyph g;
                EXPECT_TRUE(damaged.GetGlyph(c.code, g));
                EXPECT_EQ(g.bitmap, nullptr);
            }
            TGlyph a;
            EXPECT_FALSE(damaged.GetGlyph('A', a));
        }
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        // The warning quotes the file name, and every quoted occurrence is counted, so a repeated
        // warning shows.
        const std::string named = "\"" + face + "_24.rft\"";
        size_t count = 0;
        for (size_t at = warnings.find(named); at != std::string::npos; at = warnings.find(named, at + 1))
            ++count;
        EXPECT_EQ(count, c.warns ? 1u : 0u) << warnings;
    }
}

}  // namespace
}  // namespace solvane
