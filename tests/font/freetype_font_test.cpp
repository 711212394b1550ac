// The game-font back-end: faces read through the file layer and shared between font objects,
// character codes of Shift_JIS and EUC-JP text, one-bit bitmap fonts, the glyph box, and files
// that are no font.
#include "font/FreeTypeFont.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GlyphPixels.h"
#include "file/File.h"
#include "render/image/MemoryFile.h"

namespace solvane {
namespace {

constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kIpaexGothic[] = "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";

std::vector<uint8_t> ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file held in memory that opens under any name.
class CBytesFile : public CMemoryFile {
public:
    explicit CBytesFile(std::vector<uint8_t> bytes) : CMemoryFile(std::move(bytes)) {}
    [[nodiscard]] bool open(const std::string&) override { return false; }
};

// A file that claims a size it does not have, so a refusal by size needs no huge buffer.
class CHugeFile : public CBytesFile {
public:
    CHugeFile() : CBytesFile({}) {}
    int64_t size() const override { return CFreeTypeFont::kMaxFileSize + 1; }
    size_t read(void*, size_t) override {
        ++reads;
        return 0;
    }
    static inline int reads = 0;
};

// The game's files: names mapped to bytes; any other name does not open.
class CGameFiles : public CFileFactory {
public:
    std::map<std::string, std::vector<uint8_t>> files;
    std::string huge;  // a name that opens as an oversized file

    std::shared_ptr<CFile> create() const override { return std::make_shared<CNamedFile>(*this); }

private:
    class CNamedFile : public CFile {
    public:
        explicit CNamedFile(const CGameFiles& owner) : m_owner(owner) {}
        [[nodiscard]] bool open(const std::string& path) override {
            if (path == m_owner.huge) {
                m_file = std::make_shared<CHugeFile>();
                return false;
            }
            const auto it = m_owner.files.find(path);
            if (it == m_owner.files.end()) return true;
            m_file = std::make_shared<CBytesFile>(it->second);
            return false;
        }
        size_t read(void* buffer, size_t n) override { return m_file->read(buffer, n); }
        bool seek(int64_t offset, int origin) override { return m_file->seek(offset, origin); }
        int64_t tell() const override { return m_file->tell(); }
        int64_t size() const override { return m_file->size(); }
        void close() override {}

    private:
        const CGameFiles& m_owner;
        std::shared_ptr<CFile> m_file;
    };
};

// A 1-bit bitmap font of one 8 × 8 strike: "A" is a box outline, "B" a single column.
constexpr char kBitmapFont[] = R"(STARTFONT 2.1
FONT -test-box-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 -1
STARTPROPERTIES 3
FONT_ASCENT 7
FONT_DESCENT 1
DEFAULT_CHAR 65
ENDPROPERTIES
CHARS 2
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 6 6 1 0
BITMAP
FC
84
84
84
84
FC
ENDCHAR
STARTCHAR B
ENCODING 66
SWIDTH 1000 0
DWIDTH 8 0
BBX 1 3 0 0
BITMAP
80
80
80
ENDCHAR
ENDFONT
)";

struct CFreeTypeFontTest : testing::Test {
    void SetUp() override {
        CFreeTypeFont::ForgetRefusedFiles();
        SetFontWarningSink([this](const std::string& w) { warnings.push_back(w); });
        files->files["fonts\\DejaVuSans.ttf"] = ReadDisk(kDejaVuSans);
        files->files["fonts\\ipaexg.ttf"] = ReadDisk(kIpaexGothic);
        files->files["box.bdf"] = std::vector<uint8_t>(std::begin(kBitmapFont), std::end(kBitmapFont) - 1);
        ASSERT_GT(files->files["fonts\\DejaVuSans.ttf"].size(), 1000u);
        ASSERT_GT(files->files["fonts\\ipaexg.ttf"].size(), 1000u);
    }
    void TearDown() override { SetFontWarningSink(nullptr); }

    std::shared_ptr<CGameFiles> files = std::make_shared<CGameFiles>();
    std::vector<std::string> warnings;
};

TEST_F(CFreeTypeFontTest, TwoSizesOnOneSharedFaceNeverMix) {
    const std::string face = "fonts\\DejaVuSans.ttf";
    // What each size draws on its own.
    TGlyph g;
    std::vector<uint8_t> alone12, alone40;
    {
        CFreeTypeFont solo(files);
        ASSERT_FALSE(solo.Select(face, 128, 12, false, false, false));
        ASSERT_FALSE(solo.GetGlyph('M', g));
        alone12 = GlyphPixels(g);
        ASSERT_FALSE(solo.Select(face, 128, 40, false, false, false));
        ASSERT_FALSE(solo.GetGlyph('M', g));
        alone40 = GlyphPixels(g);
    }
    EXPECT_EQ(CFreeTypeFace::CachedFaceCount(), 0u);
    {
        CFreeTypeFont small(files), large(files);
        ASSERT_FALSE(small.Select(face, 128, 12, false, false, false));
        ASSERT_FALSE(large.Select(face, 128, 40, false, false, false));
        EXPECT_EQ(CFreeTypeFace::CachedFaceCount(), 1u);
        // Interleaved: the later selection must not change what the earlier object draws.
        for (int round = 0; round < 2; ++round) {
            ASSERT_FALSE(small.GetGlyph('M', g));
            EXPECT_EQ(g.cellHeight, 12);
            EXPECT_EQ(GlyphPixels(g), alone12);
            ASSERT_FALSE(large.GetGlyph('M', g));
            EXPECT_EQ(g.cellHeight, 40);
            EXPECT_EQ(GlyphPixels(g), alone40);
        }
        EXPECT_GT(large.GetUnderlineThickness(), 0);
        EXPECT_LT(small.GetUnderlineOffset(), large.GetUnderlineOffset());
    }
    // The last user gone, the face leaves the cache.
    EXPECT_EQ(CFreeTypeFace::CachedFaceCount(), 0u);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(CFreeTypeFontTest, GlyphBoxStartsAtTheCellCorner) {
    CFreeTypeFont font(files);
    font.SetEncoding(MULTIBYTE::UTF_8);  // 0xC5 is Å, not the half-width kana of Shift_JIS
    ASSERT_FALSE(font.Select("fonts\\DejaVuSans.ttf", 128, 24, false, false, false));
    for (const uint32_t code : {uint32_t('j'), uint32_t('M'), uint32_t('.'), uint32_t(0xC5)}) {
        SCOPED_TRACE(code);
        TGlyph g;
        ASSERT_FALSE(font.GetGlyph(code, g));
        EXPECT_EQ(g.left, 0);
        EXPECT_EQ(g.top, 0);
        EXPECT_EQ(g.bytesPerPixel, 1);
        EXPECT_GE(g.width, g.advance);
        EXPECT_GE(g.height, 24);
        EXPECT_EQ(g.pitch, g.width);
        int ink = 0;
        for (uint8_t p : GlyphPixels(g))
            ink += p;
        EXPECT_GT(ink, 0);
    }
    // A full stop sits on the baseline: its ink is in the lower half of the cell, none at the top.
    TGlyph dot;
    ASSERT_FALSE(font.GetGlyph('.', dot));
    for (int x = 0; x < dot.width; ++x)
        EXPECT_EQ(dot.bitmap[x], 0);
    // A character the face lacks fails (it then takes no width), as does code 0.
    TGlyph none;
    EXPECT_TRUE(font.GetGlyph(0x4E16, none));
    EXPECT_TRUE(font.GetGlyph(0, none));
}

TEST_F(CFreeTypeFontTest, JapaneseCodesMapToTheUnicodeGlyph) {
    struct TCase {
        MULTIBYTE encoding;
        uint32_t code;
        uint32_t unicode;
    };
    const TCase cases[] = {
        {MULTIBYTE::SHIFT_JIS, 0x82A0, 0x3042},  // あ
        {MULTIBYTE::SHIFT_JIS, 0x8ABF, 0x6F22},  // 漢
        {MULTIBYTE::SHIFT_JIS, 0xB1, 0xFF71},    // half-width ｱ, not Latin-1 ±
        {MULTIBYTE::SHIFT_JIS, 0xDF, 0xFF9F},    // half-width ﾟ
        {MULTIBYTE::SHIFT_JIS, 0x815B, 0x30FC},  // ー
        {MULTIBYTE::SHIFT_JIS, 'A', 'A'},       {MULTIBYTE::EUC_JP, 0xA4A2, 0x3042},
        {MULTIBYTE::EUC_JP, 0x8EB1, 0xFF71},    {MULTIBYTE::EUC_JP, 'A', 'A'},
    };
    CFreeTypeFont unicode(files), legacy(files);
    unicode.SetEncoding(MULTIBYTE::UTF_8);
    ASSERT_FALSE(unicode.Select("fonts\\ipaexg.ttf", 128, 20, false, false, false));
    ASSERT_FALSE(legacy.Select("fonts\\ipaexg.ttf", 128, 20, false, false, false));
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(FontCodeToUnicode(c.encoding, c.code), c.unicode);
        legacy.SetEncoding(c.encoding);
        TGlyph expected, actual;
        ASSERT_FALSE(unicode.GetGlyph(c.unicode, expected));
        const std::vector<uint8_t> want = GlyphPixels(expected);
        ASSERT_FALSE(legacy.GetGlyph(c.code, actual));
        EXPECT_EQ(actual.advance, expected.advance);
        EXPECT_EQ(GlyphPixels(actual), want);
    }
    // Codes that are no character of their encoding.
    for (const auto& [encoding, code] : {std::pair{MULTIBYTE::SHIFT_JIS, 0x8100u},
                                         {MULTIBYTE::SHIFT_JIS, 0x80u},
                                         {MULTIBYTE::EUC_JP, 0xA1u},
                                         {MULTIBYTE::UTF_8, 0x110000u}}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(FontCodeToUnicode(encoding, code), 0u);
        legacy.SetEncoding(encoding);
        TGlyph g;
        EXPECT_TRUE(legacy.GetGlyph(code, g));
    }
}

TEST_F(CFreeTypeFontTest, OneBitBitmapFontGivesFullCoverage) {
    CFreeTypeFont font(files);
    ASSERT_FALSE(font.Select("box.bdf", 128, 8, false, false, false));
    TGlyph a;
    ASSERT_FALSE(font.GetGlyph('A', a));
    EXPECT_EQ(a.advance, 8);
    EXPECT_EQ(a.bytesPerPixel, 1);
    ASSERT_GE(a.width, 7);
    ASSERT_GE(a.height, 7);
    // The box outline sits at (1, 1) to (6, 6): ascent 7, 6 rows above the baseline.
    const auto at = [&](int x, int y) { return a.bitmap[y * a.pitch + x]; };
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const bool inBox = x >= 1 && x <= 6 && y >= 1 && y <= 6;
            const bool edge = inBox && (x == 1 || x == 6 || y == 1 || y == 6);
            EXPECT_EQ(at(x, y), edge ? 255 : 0) << x << "," << y;
        }
    // Bold smears a strike one pixel to the right.
    ASSERT_FALSE(font.Select("box.bdf", 128, 8, true, false, false));
    TGlyph b;
    ASSERT_FALSE(font.GetGlyph('B', b));
    EXPECT_EQ(b.bitmap[5 * b.pitch + 0], 255);
    EXPECT_EQ(b.bitmap[5 * b.pitch + 1], 255);
    EXPECT_EQ(b.bitmap[5 * b.pitch + 2], 0);
}

TEST_F(CFreeTypeFontTest, OneBitRenderingGivesFullCoverage) {
    CFreeTypeFont font(files);
    ASSERT_FALSE(font.Select("fonts\\DejaVuSans.ttf", 128, 17, false, false, true));
    TGlyph g;
    ASSERT_FALSE(font.GetGlyph('@', g));
    int set = 0;
    for (uint8_t p : GlyphPixels(g)) {
        ASSERT_TRUE(p == 0 || p == 255) << int(p);
        set += p == 255;
    }
    EXPECT_GT(set, 20);
}

TEST_F(CFreeTypeFontTest, FreeTypeStartsAtTheFirstFaceOpened) {
    if (CFreeTypeFace::LibraryStarted()) GTEST_SKIP() << "an earlier test of this process opened a face";
    CFreeTypeFont font(files);
    EXPECT_TRUE(font.Select("no such file.ttf", 128, 16, false, false, false));
    EXPECT_FALSE(CFreeTypeFace::LibraryStarted());
    ASSERT_FALSE(font.Select("fonts\\DejaVuSans.ttf", 128, 16, false, false, false));
    EXPECT_TRUE(CFreeTypeFace::LibraryStarted());
}

TEST_F(CFreeTypeFontTest, BadFilesAndSizesFallThrough) {
    std::vector<uint8_t> truncated = files->files["fonts\\DejaVuSans.ttf"];
    truncated.resize(300);
    files->files["cut.ttf"] = truncated;
    files->files["noise.otf"] = std::vector<uint8_t>(4096, 0xA5);
    files->files["empty.ttf"] = {};
    files->huge = "huge.ttf";
    struct TCase {
        std::string name;
        int size;
        bool warns;
    };
    const TCase cases[] = {
        {"fonts\\DejaVuSans.ttf", 0, false},
        {"fonts\\DejaVuSans.ttf", 256, false},
        {"fonts\\DejaVuSans.ttf", -3, false},
        {"ＭＳ ゴシック", 24, false},  // a family: another back-end's
        {"cut.ttf", 24, true},
        {"noise.otf", 24, true},
        {"empty.ttf", 24, true},
        {"huge.ttf", 24, true},
    };
    CHugeFile::reads = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.size));
        warnings.clear();
        CFreeTypeFont font(files);
        // The previous good choice stays after a failure.
        ASSERT_FALSE(font.Select("fonts\\DejaVuSans.ttf", 128, 16, false, false, false));
        for (int again = 0; again < 2; ++again)
            EXPECT_TRUE(font.Select(c.name, 128, c.size, false, false, false));
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_NE(warnings[0].find(c.name), std::string::npos) << warnings[0];
        }
        EXPECT_EQ(font.GetSize(), 16);
        TGlyph g;
        ASSERT_FALSE(font.GetGlyph('A', g));
        EXPECT_EQ(g.cellHeight, 16);
    }
    EXPECT_EQ(CHugeFile::reads, 0);  // refused by its size, never read
}

TEST_F(CFreeTypeFontTest, OversizedOutlinesAreRefusedBeforeRasterising) {
    // The fuzz seed's font: "A" is a square, "C" a square 32 em wide.
    std::vector<uint8_t> seed = ReadDisk(SOLVANE_SOURCE_DIR "/tests/fuzz/corpus/fuzz_font_file/tiny.ttf");
    ASSERT_GT(seed.size(), 2u);
    files->files["tiny.ttf"].assign(seed.begin() + 2, seed.end());
    CFreeTypeFont font(files);
    TGlyph g;
    ASSERT_FALSE(font.Select("tiny.ttf", 128, 20, false, false, false));
    EXPECT_FALSE(font.GetGlyph('C', g));  // 640 pixels: drawn
    EXPECT_GE(g.width, 640);
    EXPECT_LE(g.width, 643);
    ASSERT_FALSE(font.Select("tiny.ttf", 128, 255, false, false, false));
    EXPECT_FALSE(font.GetGlyph('A', g));
    EXPECT_TRUE(font.GetGlyph('C', g));  // 8160 pixels: refused
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace solvane
