// PNG decoding of every colour type and depth, text chunks, the writer, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "render/image/ImageTestSupport.h"
#include "render/image/MemoryFile.h"
#include "render/image/Png.h"

namespace solvane {
namespace {

using test::Bytes;
using test::PackSamples;
using test::PngData;
using test::PngFile;
using test::PngHeader;

// Decodes through an open file, streamed or copied into memory first.
bool Decode(CPng& png, CSurface& s, const Bytes& bytes) {
    // The flag given to the CPng constructor chooses which of the two paths reads this file.
    CMemoryFile f(bytes);
    return png.Load(s, f);
}

uint32_t Px(CSurface& s, int x, int y) {
    return s.GetPixel({x, y});
}

// colourType and depth are the PNG header fields: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
// RGBA. pixelBits is the surface format the decode must choose.
struct TDecodeCase {
    const char* name;
    int colourType;
    int depth;
    std::vector<std::vector<int>> samples;  // per row, every sample in file order
    std::vector<test::TPngChunk> extra;     // PLTE, tRNS, ...
    int pixelBits;
    std::vector<uint32_t> expected;  // GetPixel of each pixel, row by row
};

TEST(PngDecodeTest, EveryColourTypeAndDepthOfTheTable) {
    // There are three entries: (10, 20, 30), (200, 100, 50) and (1, 2, 3).
    const test::TPngChunk plte{"PLTE", {10, 20, 30, 200, 100, 50, 1, 2, 3}};
    const test::TPngChunk trns{"tRNS", {0, 128}};  // the third entry has no value: opaque
    // Low grey depths scale to 0..255 as v * 255 / max. For example, 2-bit 2 gives 170, and 4-bit
    // 7 gives 7 * 255 / 15 = 119 = 0x77.
    const std::vector<TDecodeCase> cases = {
        // 1-bit grey, 10 wide so the row does not end on a byte boundary.
        {"grey1",
         0,
         1,
         {{1, 0, 1, 1, 0, 0, 0, 0, 1, 1}},
         {},
         ISurface::BITS_8,
         {255, 0, 255, 255, 0, 0, 0, 0, 255, 255}},
        {"grey2", 0, 2, {{0, 1, 2, 3}}, {}, ISurface::BITS_8, {0, 85, 170, 255}},
        {"grey4", 0, 4, {{0, 15, 7}}, {}, ISurface::BITS_8, {0, 255, 0x77}},
        {"grey8", 0, 8, {{7, 200}, {0, 255}}, {}, ISurface::BITS_8, {7, 200, 0, 255}},
        // 16-bit samples keep their high byte: white stays white.
        {"grey16", 0, 16, {{0xABCD, 0x0102, 0xFFFF, 0}}, {}, ISurface::BITS_8, {0xAB, 0x01, 0xFF, 0}},
        // A transparency chunk on grey adds alpha and expands the grey to RGB.
        {"grey8_trns", 0, 8, {{5, 6}}, {{"tRNS", {0, 5}}}, ISurface::BITS_32_ALPHA, {0x00050505, 0xFF060606}},
        // The 16-bit key is compared before the reduction: 0xAB00 is not 0xABCD.
        {"grey16_trns",
         0,
         16,
         {{0xABCD, 0xAB00}},
         {{"tRNS", {0xAB, 0xCD}}},
         ISurface::BITS_32_ALPHA,
         {0x00ABABAB, 0xFFABABAB}},
        // A colour is transparent only when all three samples match the key.
        {"rgb8_trns",
         2,
         8,
         {{1, 2, 3, 1, 2, 4}},
         {{"tRNS", {0, 1, 0, 2, 0, 3}}},
         ISurface::BITS_32_ALPHA,
         {0x00010203, 0xFF010204}},
        {"rgb8",
         2,
         8,
         {{0x11, 0x22, 0x33, 0xA0, 0xB0, 0xC0}},
         {},
         ISurface::BITS_32,
         {0xFF112233, 0xFFA0B0C0}},
        {"rgb16", 2, 16, {{0x1199, 0x2288, 0x3377}}, {}, ISurface::BITS_32, {0xFF112233}},
        {"palette8", 3, 8, {{0, 1, 2}}, {plte}, ISurface::BITS_32, {0xFF0A141E, 0xFFC86432, 0xFF010203}},
        {"palette4_trns",
         3,
         4,
         {{0, 1, 2}},
         {plte, trns},
         ISurface::BITS_32_ALPHA,
         {0x000A141E, 0x80C86432, 0xFF010203}},
        {"grey_alpha8",
         4,
         8,
         {{0x40, 0x80, 0xFF, 0x00}},
         {},
         ISurface::BITS_32_ALPHA,
         {0x80404040, 0x00FFFFFF}},
        {"grey_alpha16", 4, 16, {{0x4000, 0x80FF}}, {}, ISurface::BITS_32_ALPHA, {0x80404040}},
        {"rgba8", 6, 8, {{1, 2, 3, 4}}, {}, ISurface::BITS_32_ALPHA, {0x04010203}},
        {"rgba16", 6, 16, {{0x0100, 0x0200, 0x0300, 0xFF00}}, {}, ISurface::BITS_32_ALPHA, {0xFF010203}},
    };
    for (const TDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the number of samples per pixel for the colour type. Grey and palette indices
        // have one.
        const int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
        // The width comes from the first row. For example, rgb8 has 6 samples / 3 = 2 pixels.
        const int width = int(c.samples[0].size()) / channels;
        std::vector<test::TPngChunk> chunks = {
            PngHeader(uint32_t(width), uint32_t(c.samples.size()), c.depth, c.colourType)};
        chunks.insert(chunks.end(), c.extra.begin(), c.extra.end());
        std::vector<Bytes> rows;
        for (const auto& r : c.samples)
            rows.push_back(PackSamples(r, c.depth));
        chunks.push_back(PngData(rows));
        const Bytes file = PngFile(chunks);
        // Each file is decoded with both constructor settings. Both read paths must yield
        // identical pixels and formats.
        for (bool whole : {false, true}) {
            CPng png(whole);
            CSurface s;
            ASSERT_FALSE(Decode(png, s, file)) << "whole file " << whole;
            EXPECT_EQ(s.GetPixelBits(), c.pixelBits);
            ASSERT_EQ(s.GetWidth(), width);
            ASSERT_EQ(s.GetHeight(), int(c.samples.size()));
            // Expected pixels are listed row by row. Index i maps to x = i % width and y = i /
            // width.
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ(Px(s, int(i) % width, int(i) / width), c.expected[i]) << "pixel " << i;
        }
    }
}

// Every colour type and depth, plain and interlaced, with and without a transparency chunk, on an
// image whose size leaves partial interlace blocks and rows that do not end on a byte. The
// expected pixels follow from the samples: 16-bit samples keep their high byte, 1/2/4-bit grey
// scales to 0..255, and a transparency key makes exactly matching pixels fully transparent.
TEST(PngDecodeTest, GeneratedImagesOfEveryKindDecodeToTheirSamples) {
    constexpr int W = 11, H = 9;
    const struct {
        int colourType;
        int channels;
        std::vector<int> depths;
    } kinds[] = {
        {0, 1, {1, 2, 4, 8, 16}}, {2, 3, {8, 16}}, {3, 1, {1, 2, 4, 8}}, {4, 2, {8, 16}}, {6, 4, {8, 16}}};
    uint32_t seed = 12345;
    // This is a fixed-seed linear congruential generator, so every run builds the same images. It
    // returns a value from 0 to max inclusive, for example 0..15 for 4-bit samples.
    auto random = [&seed](int max) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(max + 1));
    };
    for (const auto& kind : kinds)
        for (int depth : kind.depths)
            for (bool interlaced : {false, true})
                for (bool transparency : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "type " << kind.colourType << " depth " << depth << " interlaced "
                                 << interlaced << " tRNS " << transparency);
                    // This is the largest sample value: 15 at depth 4 and 65535 at depth 16.
                    const int maxSample = (1 << depth) - 1;
                    const bool palette = kind.colourType == 3;
                    const bool hasAlpha = kind.colourType == 4 || kind.colourType == 6;
                    // 16-bit samples keep their high byte, so 0xABCD gives 0xAB. Lower depths
                    // scale, so 2-bit 2 gives 2 * 255 / 3 = 170.
                    auto to8 = [depth, maxSample](int v) {
                        return uint32_t(depth == 16 ? v >> 8 : v * 255 / maxSample);
                    };

                    // The palette, its alphas (shorter than the palette: later entries stay opaque),
                    // or the key colour.
                    std::vector<test::TPngChunk> extra;
                    Bytes plte, alphas;
                    std::vector<int> key;
                    if (palette) {
                        // The palette has 2^depth entries, so every index random(maxSample) can
                        // produce has a colour.
                        for (int i = 0; i < (1 << depth) * 3; ++i)
                            plte.push_back(uint8_t(random(255)));
                        extra.push_back({"PLTE", plte});
                        // At depth 2 there are 3 alphas for 4 entries, so the last entry stays
                        // opaque. Entry 0 is always fully transparent. The loop runs only when
                        // transparency is on.
                        for (int i = 0; i < (1 << depth) / 2 + 1 && transparency; ++i)
                            alphas.push_back(uint8_t(i == 0 ? 0 : random(255)));
                        if (transparency) extra.push_back({"tRNS", alphas});
                    } else if (transparency) {
                        // With an alpha channel the chunk is invalid and ignored.
                        test::CByteWriter b;
                        // Grey types (one or two channels) get a one-sample key. RGB types get a
                        // three-sample key, each sample within the depth's range.
                        for (int c = 0; c < (kind.channels == 1 || kind.channels == 2 ? 1 : 3); ++c) {
                            key.push_back(random(maxSample));
                            b.u16(uint32_t(key.back()));
                        }
                        extra.push_back({"tRNS", b.bytes});
                        // For types 4 and 6 the chunk is still written, but with no key no pixel
                        // is forced to match. Expected alpha comes only from the alpha channel.
                        if (hasAlpha) key.clear();
                    }

                    // Every fourth pixel is the key, the next one misses it by one in its last sample.
                    std::vector<std::vector<std::vector<int>>> pixels(H, std::vector<std::vector<int>>(W));
                    std::vector<uint32_t> expected;
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            const int i = y * W + x;
                            std::vector<int>& p = pixels[size_t(y)][size_t(x)];
                            // Pixel i % 4 == 0 equals the key. Pixel i % 4 == 1 flips the lowest
                            // bit of its last sample, so it stays in range but no longer matches.
                            // For example, key {5} becomes {4}.
                            if (!key.empty() && i % 4 < 2) {
                                p = key;
                                if (i % 4 == 1) p.back() ^= 1;
                            } else {
                                for (int c = 0; c < kind.channels; ++c)
                                    p.push_back(random(maxSample));
                            }
                            uint32_t r, g, b, a = 255;
                            if (palette) {
                                const size_t idx = size_t(p[0]);
                                r = plte[idx * 3], g = plte[idx * 3 + 1], b = plte[idx * 3 + 2];
                                // Palette indices beyond the alpha list keep alpha 255.
                                if (idx < alphas.size()) a = alphas[idx];
                            } else if (kind.channels <= 2) {
                                r = g = b = to8(p[0]);
                                if (kind.channels == 2) a = to8(p[1]);
                            } else {
                                r = to8(p[0]), g = to8(p[1]), b = to8(p[2]);
                                if (kind.channels == 4) a = to8(p[3]);
                            }
                            // Only an exact match on every sample clears alpha. The colour bytes
                            // keep their decoded values.
                            if (!key.empty() && p == key) a = 0;
                            // Grey without a transparency chunk stays one byte per pixel, so only
                            // the grey value is expected. Everything else is packed as alpha, red,
                            // green, blue.
                            const bool grey = kind.colourType == 0 && !transparency;
                            expected.push_back(grey ? g : a << 24 | r << 16 | g << 8 | b);
                        }
                    // Grey without tRNS decodes to 8 bits. An alpha channel or any tRNS (a palette
                    // included) decodes to 32 bits with alpha. Plain RGB and palette decode to 32
                    // bits.
                    const int pixelBits = kind.colourType == 0 && !transparency ? ISurface::BITS_8
                                          : hasAlpha || transparency            ? ISurface::BITS_32_ALPHA
                                                                                : ISurface::BITS_32;

                    std::vector<test::TPngChunk> chunks = {
                        PngHeader(W, H, depth, kind.colourType, interlaced)};
                    chunks.insert(chunks.end(), extra.begin(), extra.end());
                    // The rows are built from the same pixel grid and laid out in interlaced pass
                    // order when interlaced is set.
                    chunks.push_back(PngData(test::PngRows(pixels, depth, interlaced)));
                    const Bytes file = PngFile(chunks);
                    for (bool whole : {false, true}) {
                        CPng png(whole);
                        CSurface s;
                        ASSERT_FALSE(Decode(png, s, file)) << "whole file " << whole;
                        EXPECT_EQ(s.GetPixelBits(), pixelBits);
                        ASSERT_EQ(s.GetWidth(), W);
                        ASSERT_EQ(s.GetHeight(), H);
                        std::vector<uint32_t> actual;
                        for (int y = 0; y < H; ++y)
                            for (int x = 0; x < W; ++x)
                                actual.push_back(Px(s, x, y));
                        EXPECT_EQ(actual, expected) << "whole file " << whole;
                    }
                }
}

TEST(PngDecodeTest, ColourOrderInMemoryIsBlueGreenRed) {
    const Bytes file = PngFile({PngHeader(1, 1, 8, 6), PngData({{0x10, 0x20, 0x30, 0x40}})});
    CPng png;
    CSurface s;
    ASSERT_FALSE(Decode(png, s, file));
    // In memory the bytes run blue, green, red, alpha, the reverse of the file's RGBA sample
    // order.
    const uint8_t* p = s.GetLine(0);
    EXPECT_EQ(p[0], 0x30);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x10);
    EXPECT_EQ(p[3], 0x40);
}

TEST(PngDecodeTest, InterlacedRowsLandInPlace) {
    // 2 × 2 in seven passes: (0,0) in the first, (1,0) in the sixth, the second row in the seventh.
    const Bytes file = PngFile({PngHeader(2, 2, 8, 0, 1), PngData({{10}, {20}, {30, 40}})});
    CPng png;
    CSurface s;
    ASSERT_FALSE(Decode(png, s, file));
    // Each pass row lands at its interlace position rather than in the order it was stored.
    EXPECT_EQ(Px(s, 0, 0), 10u);
    EXPECT_EQ(Px(s, 1, 0), 20u);
    EXPECT_EQ(Px(s, 0, 1), 30u);
    EXPECT_EQ(Px(s, 1, 1), 40u);
}

TEST(PngDecodeTest, TextChunksBeforeAndAfterTheImageAreKeptUntilTheNextDecode) {
    const Bytes withText =
        PngFile({PngHeader(1, 1, 8, 0), test::PngText("Title", "first"), test::PngText("Comment", "a b"),
                 PngData({{1}}), test::PngText("After", "z")});
    CPng png;
    CSurface s;
    ASSERT_FALSE(Decode(png, s, withText));
    // The map is keyed by keyword, so it compares independently of chunk order. The "After" chunk,
    // placed after the image data, must be included.
    const CPng::TextMap expected = {{"After", "z"}, {"Comment", "a b"}, {"Title", "first"}};
    EXPECT_EQ(png.Texts(), expected);
    // A later image without text, and a failed decode, leave no stale entries.
    ASSERT_FALSE(Decode(png, s, PngFile({PngHeader(1, 1, 8, 0), PngData({{1}})})));
    EXPECT_TRUE(png.Texts().empty());
    ASSERT_FALSE(Decode(png, s, withText));
    // Cutting 20 bytes removes the end chunk and part of the last text chunk. Text chunks read
    // before the failure must not survive it.
    EXPECT_TRUE(Decode(png, s, Bytes(withText.begin(), withText.end() - 20)));
    EXPECT_TRUE(png.Texts().empty());
}

TEST(PngDecodeTest, RefusesBadSignaturesCombinationsAndSizes) {
    const Bytes good = PngFile({PngHeader(2, 1, 8, 0), PngData({{1, 2}})});
    Bytes badSignature = good;
    // Byte 1 of the signature is 'P'; changing it must be refused before any chunk is read.
    badSignature[1] = 'Q';
    Bytes notHeaderFirst = good;
    // Byte 12 follows the 8-byte signature and the 4-byte length. It is the first letter of the
    // first chunk's type, so "IHDR" becomes "XHDR".
    notHeaderFirst[12] = 'X';
    struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"signature", badSignature},
        {"first chunk is not IHDR", notHeaderFirst},
        {"rgb depth 4", PngFile({PngHeader(1, 1, 4, 2), PngData({{0, 0}})})},
        {"rgba depth 2", PngFile({PngHeader(1, 1, 2, 6), PngData({{0}})})},
        {"colour type 5", PngFile({PngHeader(1, 1, 8, 5), PngData({{0}})})},
        {"palette without PLTE", PngFile({PngHeader(1, 1, 8, 3), PngData({{0}})})},
        {"zero width", PngFile({PngHeader(0, 1, 8, 0), PngData({{}})})},
        // Wider than any surface: refused by the header limits before anything is allocated.
        {"width over the side limit", PngFile({PngHeader(100000, 1, 8, 0), PngData({{0}})})},
        // Both sides allowed, the pixel count not: refused by the checked Create.
        {"too many pixels", PngFile({PngHeader(30000, 30000, 8, 6), PngData({{0}})})},
        // The header promises more rows than the data holds.
        {"short image data", PngFile({PngHeader(2, 8, 8, 0), PngData({{1, 2}})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every malformed file must be refused by both read paths.
        for (bool whole : {false, true}) {
            CPng png(whole);
            CSurface s;
            EXPECT_TRUE(Decode(png, s, c.file));
        }
    }
}

TEST(PngDecodeTest, EveryTruncationFails) {
    std::vector<Bytes> rows;
    for (int y = 0; y < 3; ++y)
        rows.push_back({uint8_t(y), 2, 3, 4, 5, 6, 7, 8});
    const Bytes file = PngFile({PngHeader(2, 3, 8, 6), test::PngText("k", "v"), PngData(rows)});
    for (bool whole : {false, true}) {
        CPng png(whole);
        CSurface s;
        ASSERT_FALSE(Decode(png, s, file));
        // Every prefix, the empty one included, must fail in both modes.
        for (size_t n = 0; n < file.size(); ++n)
            EXPECT_TRUE(Decode(png, s, Bytes(file.begin(), file.begin() + ptrdiff_t(n))))
                << n << " whole " << whole;
        // The buffer is one byte short of the end chunk's checksum. LoadFromMemory must refuse it
        // without going through a file.
        EXPECT_TRUE(png.LoadFromMemory(s, file.data(), file.size() - 1));
    }
}

// Checksums are checked, except in the fuzz build, where mutations must reach the fields they
// cover.
TEST(PngDecodeTest, AWrongChecksumRefusesTheImageOutsideTheFuzzBuild) {
    Bytes file = PngFile({PngHeader(2, 1, 8, 0), PngData({{7, 9}})});
    // The 8-byte signature plus the 4-byte length and 4-byte type, plus 13 header bytes, reach
    // offset 29. That is the first byte of the IHDR checksum.
    file[8 + 8 + 13] ^= 0x55;  // the header chunk's checksum
    for (bool whole : {false, true}) {
        CPng png(whole);
        CSurface s;
#ifdef SOLVANE_FUZZ_BUILD
        ASSERT_FALSE(Decode(png, s, file));
        // With checksums ignored, the image decodes and the second pixel keeps its sample 9.
        EXPECT_EQ(Px(s, 1, 0), 9u);
#else
        EXPECT_TRUE(Decode(png, s, file));
#endif
    }
}

// A surface with recognisable values in every byte, the fourth byte included.
void Pattern(CSurface& s) {
    // Every byte up to the pitch is written, so the fourth byte of 32-bit surfaces varies too.
    // Values wrap modulo 256.
    for (int y = 0; y < s.GetHeight(); ++y) {
        uint8_t* p = s.GetLine(y);
        for (int i = 0; i < s.GetPitch(); ++i)
            p[i] = uint8_t(y * 31 + i * 7 + 3);
    }
}

TEST(PngWriteTest, RoundTripOfTheThreeKindsWithText) {
    const CPng::TextMap texts = {{"Software", "solvane"}, {"Title", "slot 3"}};
    // Each surface format is written and read back. The format, the text map and every pixel must
    // survive.
    for (int bits : {ISurface::BITS_32, ISurface::BITS_32_ALPHA, ISurface::BITS_8}) {
        SCOPED_TRACE(bits);
        CSurface src;
        ASSERT_FALSE(src.Create(7, 5, bits, 0));
        Pattern(src);
        CPng png;
        Bytes out;
        ASSERT_FALSE(png.WriteToMemory(src, out, texts));
        CSurface back;
        ASSERT_FALSE(png.LoadFromMemory(back, out.data(), out.size()));
        EXPECT_EQ(back.GetPixelBits(), bits);
        EXPECT_EQ(png.Texts(), texts);
        ASSERT_EQ(back.GetWidth(), 7);
        ASSERT_EQ(back.GetHeight(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                uint32_t want = src.GetPixel({x, y});
                // RGB has no fourth byte: it comes back opaque.
                if (bits == ISurface::BITS_32) want |= 0xFF000000u;
                EXPECT_EQ(back.GetPixel({x, y}), want) << x << "," << y;
            }
    }
}

TEST(PngWriteTest, RefusesSurfacesAndKeywordsItCannotWrite) {
    CPng png;
    Bytes out;
    CSurface empty;
    // A surface that was never created has nothing to write.
    EXPECT_TRUE(png.WriteToMemory(empty, out, {}));
    CSurface s;
    ASSERT_FALSE(s.Create(2, 2, ISurface::BITS_8, 0));
    // An empty keyword and an 80-byte keyword are refused. A 79-byte keyword is accepted, the
    // longest the PNG text chunk allows.
    EXPECT_TRUE(png.WriteToMemory(s, out, {{"", "no keyword"}}));
    EXPECT_TRUE(png.WriteToMemory(s, out, {{std::string(80, 'k'), "keyword too long"}}));
    // The refused writes left the output buffer empty.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(png.WriteToMemory(s, out, {{std::string(79, 'k'), "longest keyword"}}));
}

class PngFileWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place with a unique name and creates the
        // directory. It returns null on failure.
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-png-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing from TearDown.
        std::filesystem::remove_all(m_dir, ec);
    }
    size_t FileCount() const {
        size_t n = 0;
        // The entries are only counted, never read.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir))
            ++n;
        return n;
    }
    std::filesystem::path m_dir;
};

TEST_F(PngFileWriteTest, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const std::string path = (m_dir / "shot.png").string();
    // Non-PNG contents already exist at the path, so the test shows that Write replaces the file
    // whole.
    std::ofstream(path) << "old contents";
    CSurface s;
    ASSERT_FALSE(s.Create(3, 2, ISurface::BITS_32_ALPHA, 0));
    s.Fill(0x80112233);
    CPng png;
    ASSERT_FALSE(png.Write(s, path, {{"Title", "t"}}));
    // Exactly one entry remains, so no temporary file is left beside the image.
    EXPECT_EQ(FileCount(), 1u);

    // This reader uses the other read path, through a real file rather than memory.
    CPng reader(true);
    CFile f;
    ASSERT_FALSE(f.open(path));
    CSurface back;
    ASSERT_FALSE(reader.Load(back, f));
    EXPECT_EQ(back.GetPixel({2, 1}), 0x80112233u);
    EXPECT_EQ(reader.Texts().at("Title"), "t");

    // A failed write leaves the old file as it was and nothing beside it.
    CSurface empty;
    // An empty surface and a path in a missing folder must both fail.
    EXPECT_TRUE(png.Write(empty, path));
    EXPECT_TRUE(png.Write(s, (m_dir / "missing-folder" / "x.png").string()));
    // Neither failed write created a file. The original must still open and decode to the pixel
    // written earlier.
    EXPECT_EQ(FileCount(), 1u);
    ASSERT_FALSE(f.open(path));
    ASSERT_FALSE(reader.Load(back, f));
    EXPECT_EQ(back.GetPixel({0, 0}), 0x80112233u);
}

}  // namespace
}  // namespace solvane
