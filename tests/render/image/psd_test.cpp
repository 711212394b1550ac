// Photoshop documents: the composite image raw and RLE, alpha treatment, layers, and damaged data.
#include <gtest/gtest.h>

#include "render/image/ImageTestSupport.h"
#include "render/image/MemoryFile.h"
#include "render/image/PsdLoader.h"

namespace solvane {
namespace {

using test::Bytes;
using test::CByteWriter;
using test::PsdComposite;

// Planes of w*h bytes whose values tell channel, row and column apart.
std::vector<Bytes> Planes(int channels, uint32_t w, uint32_t h) {
    // Each byte is c * 60 + i * 3 + 1, truncated to 8 bits, so channel 1 at index 2 holds 67.
    // Values repeat only after a long stretch, so a swapped channel, row or column shows up as a
    // wrong pixel.
    std::vector<Bytes> planes(size_t(channels), Bytes(size_t(w) * h));
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < planes[size_t(c)].size(); ++i)
            planes[size_t(c)][i] = uint8_t(c * 60 + i * 3 + 1);
    return planes;
}

// The loader returns false on success. That is why sound files are checked with ASSERT_FALSE and
// refused ones with EXPECT_TRUE.
bool Load(CPsdLoader& psd, CSurface& s, const Bytes& file) {
    CMemoryFile f(file);
    return psd.Load(s, f);
}

// Packs channels 0, 1 and 2 as red, green and blue under a fourth-channel alpha. Three-channel
// planes get alpha 0, so callers compare only the low 24 bits. With Planes(3, ...) at index 0 the
// result is 0x00013D79.
uint32_t Expected(const std::vector<Bytes>& planes, size_t i) {
    const uint32_t a = planes.size() == 4 ? planes[3][i] : 0;
    return a << 24 | uint32_t(planes[0][i]) << 16 | uint32_t(planes[1][i]) << 8 | planes[2][i];
}

TEST(PsdCompositeTest, ThreeAndFourChannelsRawAndRle) {
    const uint32_t w = 5, h = 3;
    for (int channels : {3, 4}) {
        for (uint32_t compression : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, compression " << compression);
            std::vector<Bytes> planes = Planes(channels, w, h);
            if (channels == 4) planes[3].assign(w * h, 255);  // opaque: no matte to remove
            // A long run, so the RLE rows hold both repeats and literal copies.
            planes[0][0] = planes[0][1] = planes[0][2] = planes[0][3] = 77;
            CPsdLoader psd;
            CSurface s;
            // The composite is written with the given compression: 0 for raw planes, 1 for RLE.
            ASSERT_FALSE(Load(psd, s, PsdComposite(planes, w, h, compression)));
            EXPECT_EQ(s.GetPixelBits(), channels == 3 ? ISurface::BITS_32 : ISurface::BITS_32_ALPHA);
            ASSERT_EQ(s.GetWidth(), int(w));
            ASSERT_EQ(s.GetHeight(), int(h));
            for (size_t i = 0; i < w * h; ++i) {
                // Index i maps to column i % w and row i / w, so i = 7 with w = 5 is pixel (2, 1).
                const uint32_t got = s.GetPixel({int(i % w), int(i / w)});
                // A three-channel surface's alpha byte is not part of the comparison.
                EXPECT_EQ(channels == 3 ? got & 0xFFFFFF : got, Expected(planes, i)) << i;
            }
        }
    }
}

TEST(PsdCompositeTest, EmptyAlphaIsOpaqueAndTheWhiteMatteIsRemoved) {
    // Pixels: (colour 128, alpha 128), (colour 255, alpha 128), (colour 10, alpha 0), (40, 255).
    std::vector<Bytes> planes = {
        {128, 255, 10, 40}, {128, 255, 10, 40}, {128, 255, 10, 40}, {128, 128, 0, 255}};
    for (uint32_t compression : {0u, 1u}) {
        CPsdLoader psd;
        CSurface s;
        ASSERT_FALSE(Load(psd, s, PsdComposite(planes, 4, 1, compression)));
        EXPECT_EQ(s.GetPixel({0, 0}), 0x80010101u);  // 255 + ((128 - 255) * 256) / 128 = 1
        // 255 + ((255 - 255) * 256) / 128 keeps 255, because a colour already at the white matte
        // has nothing to remove.
        EXPECT_EQ(s.GetPixel({1, 0}), 0x80FFFFFFu);
        // Alpha 0 leaves the colour as stored rather than dividing by zero.
        EXPECT_EQ(s.GetPixel({2, 0}), 0x000A0A0Au);
        // 255 + ((40 - 255) * 256) / 255 truncates to 255 - 215 = 40 (0x28), so an opaque pixel is
        // unchanged.
        EXPECT_EQ(s.GetPixel({3, 0}), 0xFF282828u);

        // Built with false, the loader keeps the matte, so the first pixel stays at colour 128.
        CPsdLoader keepMatte(false);
        ASSERT_FALSE(Load(keepMatte, s, PsdComposite(planes, 4, 1, compression)));
        EXPECT_EQ(s.GetPixel({0, 0}), 0x80808080u);

        std::vector<Bytes> noAlpha = planes;
        // An alpha plane that is zero everywhere counts as absent: every pixel becomes opaque.
        noAlpha[3].assign(4, 0);
        ASSERT_FALSE(Load(psd, s, PsdComposite(noAlpha, 4, 1, compression)));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(s.GetPixel({x, 0}) >> 24, 255u) << x;
        EXPECT_EQ(s.GetPixel({2, 0}), 0xFF0A0A0Au) << "colour is kept as it is";
    }
}

TEST(PsdCompositeTest, SkipsTheSectionsBeforeTheImage) {
    const std::vector<Bytes> planes = Planes(3, 2, 2);
    CByteWriter b;
    // The 26-byte header: signature, version 1, six reserved bytes, 3 channels, two 32-bit sides
    // of 2, depth 8, mode 3.
    b.text("8BPS").u16(1).zeros(6).u16(3).u32(2).u32(2).u16(8).u16(3);
    // Each section carries a 32-bit length, and the loader must skip exactly that many bytes to
    // find the image data.
    b.u32(3).zeros(3);       // colour-mode data
    b.u32(5).text("8BIMx");  // image resources
    // A 4-byte layer section whose content is a zero length.
    b.u32(4).u32(0);         // layer and mask information
    b.append(test::PsdPlanes(planes, 2, 2, 1));
    CPsdLoader psd;
    CSurface s;
    ASSERT_FALSE(Load(psd, s, b.bytes));
    // Pixel (1, 1) of a 2 × 2 image is plane index 3.
    EXPECT_EQ(s.GetPixel({1, 1}) & 0xFFFFFF, Expected(planes, 3));
}

// A composite whose header fields or RLE data are replaced.
Bytes Forged(uint32_t channels, uint32_t w, uint32_t h, uint32_t depth, uint32_t mode, uint32_t compression,
             const Bytes& data) {
    CByteWriter b;
    test::PsdHeader(b, channels, w, h, depth, mode);
    // A zero-length section, then the compression value and the data exactly as given, which need
    // not match the header.
    b.u32(0).u16(compression).append(data);
    return b.bytes;
}

TEST(PsdCompositeTest, RefusesUnsupportedAndForgedDocuments) {
    // Twelve bytes is exactly 2 × 2 pixels × 3 channels of raw data.
    const Bytes raw(2 * 2 * 3, 9);
    Bytes badSignature = PsdComposite(Planes(3, 2, 2), 2, 2, 0);
    badSignature[0] = '7';
    // RLE data for 3 channels × 1 row of 4 pixels: the table, then the rows.
    auto rle = [](std::vector<uint32_t> lengths, Bytes rows) {
        CByteWriter b;
        for (uint32_t l : lengths)
            b.u16(l);
        return b.append(rows).bytes;
    };
    // In the RLE cases, 0xFD as a signed byte is -3 and repeats the next byte 4 times, and 0xFC
    // repeats it 5 times. A small non-negative n copies n + 1 literal bytes. The row lengths 9, 0
    // and 1 disagree with the bytes that follow them.
    struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"signature", badSignature},
        {"two channels", Forged(2, 2, 2, 8, 3, 0, raw)},
        {"five channels", Forged(5, 2, 2, 8, 3, 0, Bytes(20, 9))},
        {"16-bit", Forged(3, 2, 2, 16, 3, 0, Bytes(24, 9))},
        {"greyscale mode", Forged(3, 2, 2, 8, 1, 0, raw)},
        {"compression 2", Forged(3, 2, 2, 8, 3, 2, raw)},
        {"zero width", Forged(3, 0, 2, 8, 3, 0, raw)},
        {"width over the side limit", Forged(3, 40000, 1, 8, 3, 0, raw)},
        // Allowed sides, but the data cannot hold them: refused before the surface is made.
        {"huge raw", Forged(4, 30000, 30000, 8, 3, 0, raw)},
        {"huge rle", Forged(4, 30000, 30000, 8, 3, 1, raw)},
        {"raw too short", Forged(3, 2, 2, 8, 3, 0, Bytes(11, 9))},
        {"rle row past the data", Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 9}, {0xFD, 7, 0xFD, 7, 0xFD, 7}))},
        {"rle repeat past the row", Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 2}, {0xFC, 7, 0xFD, 7, 0xFD, 7}))},
        {"rle copy past the row",
         Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 6}, {0xFD, 7, 0xFD, 7, 4, 1, 2, 3, 4, 5}))},
        {"rle copy past its row length",
         Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 3}, {0xFD, 7, 0xFD, 7, 3, 1, 2, 3, 4}))},
        {"rle row too short", Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 0}, {0xFD, 7, 0xFD, 7, 0xFD, 7}))},
        {"rle repeat without value", Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 1}, {0xFD, 7, 0xFD, 7, 0xFD}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPsdLoader psd;
        CSurface s;
        // Each forged file must be refused. The "huge" cases claim 30000 × 30000 × 4 bytes, far
        // beyond the 12 present.
        EXPECT_TRUE(Load(psd, s, c.file));
    }
    // The RLE fixture itself is sound.
    CPsdLoader psd;
    CSurface s;
    // Three 2-byte rows, each 0xFD 7, expand to four 7s, exactly the 4-pixel width.
    EXPECT_FALSE(Load(psd, s, Forged(3, 4, 1, 8, 3, 1, rle({2, 2, 2}, {0xFD, 7, 0xFD, 7, 0xFD, 7}))));
}

TEST(PsdCompositeTest, EveryTruncationFails) {
    for (uint32_t compression : {0u, 1u}) {
        std::vector<Bytes> planes = Planes(4, 3, 2);
        const Bytes file = PsdComposite(planes, 3, 2, compression);
        CPsdLoader psd;
        CSurface s;
        // The whole file loads, so any failure below comes from the cut alone.
        ASSERT_FALSE(Load(psd, s, file));
        // Every prefix shorter than the file is tried, from zero bytes up to one short of the end.
        // The loader and surface are reused across failed loads.
        for (size_t n = 0; n < file.size(); ++n)
            EXPECT_TRUE(Load(psd, s, Bytes(file.begin(), file.begin() + ptrdiff_t(n)))) << n;
    }
}

// ---- layers ----

struct TLayerSpec {
    std::string name;
    // Edges in document pixels; width is right - left and height is bottom - top.
    int32_t top, left, bottom, right;
    // Channel ids as written: -1 is transparency and 0 to 2 are colours. A test also writes -2 for
    // a user mask.
    std::vector<int> ids;
    std::string blend;
    uint8_t opacity;
    // Written into every channel of the layer; the planes are encoded with it.
    uint32_t compression;
    std::vector<Bytes> planes;  // one per id, (bottom - top) × (right - left) bytes
    Bytes extraBlocks;          // tagged blocks after the name
};

// The layer information: count, records, channel data.
Bytes LayerInfo(const std::vector<TLayerSpec>& layers, int16_t count) {
    // Channel data is encoded first, because each record must state the byte size of each of its
    // channels.
    std::vector<std::vector<Bytes>> data;
    for (const TLayerSpec& l : layers) {
        // Only sound rectangles carry pixel data here; forged ones keep just the compression value.
        const int64_t dw = int64_t(l.right) - l.left, dh = int64_t(l.bottom) - l.top;
        const uint32_t w = uint32_t(std::clamp<int64_t>(dw, 0, 1 << 16)),
                       h = uint32_t(std::clamp<int64_t>(dh, 0, 1 << 16));
        std::vector<Bytes> channels;
        for (const Bytes& p : l.planes)
            channels.push_back(test::PsdPlanes({p}, w, h, l.compression));
        data.push_back(channels);
    }
    CByteWriter info;
    // The count is written as given, so it may be negative or larger than the number of records.
    info.u16(uint16_t(count));
    for (size_t i = 0; i < layers.size(); ++i) {
        const TLayerSpec& l = layers[i];
        info.u32(uint32_t(l.top)).u32(uint32_t(l.left)).u32(uint32_t(l.bottom)).u32(uint32_t(l.right));
        info.u16(uint32_t(l.ids.size()));
        for (size_t c = 0; c < l.ids.size(); ++c)
            info.u16(uint16_t(l.ids[c])).u32(uint32_t(data[i][c].size()));
        // Blend signature, the four-character key, opacity, then three zero bytes.
        info.text("8BIM").text(l.blend).u8(l.opacity).u8(0).u8(0).u8(0);
        CByteWriter extra;
        extra.u32(0);                  // layer mask data
        extra.u32(4).u32(0xFFFF0000);  // blending ranges
        extra.u8(uint32_t(l.name.size())).text(l.name);
        // The name (length byte and text) is padded to a multiple of 4 bytes.
        while ((extra.bytes.size() - 12) % 4 != 0)
            extra.u8(0);
        extra.append(l.extraBlocks);
        // The extra data is prefixed by its own length, so blocks appended after the name are
        // included.
        info.u32(uint32_t(extra.bytes.size())).append(extra.bytes);
    }
    // Channel data follows all the records, layer by layer and channel by channel, in record
    // order.
    for (const auto& channels : data)
        for (const Bytes& c : channels)
            info.append(c);
    return info.bytes;
}

// The layer and mask information section around the layer information.
Bytes LayerSection(const Bytes& info) {
    CByteWriter section;
    section.u32(uint32_t(info.size())).append(info);
    // The trailing zero-length global mask block comes after the layer information, outside its
    // length.
    section.u32(0);  // global layer mask information
    return section.bytes;
}

Bytes LayerSection(const std::vector<TLayerSpec>& layers, int16_t count) {
    return LayerSection(LayerInfo(layers, count));
}

Bytes LayeredDocument(const std::vector<TLayerSpec>& layers, int16_t count) {
    // A 6 × 4 RLE composite behind the layer section, so the document size read with the layers is
    // 6 × 4.
    return PsdComposite(Planes(3, 6, 4), 6, 4, 1, LayerSection(layers, count));
}

// Like Load, false means success; w and h receive the document's sides.
bool ReadLayers(const Bytes& file, std::vector<CPsdLoader::TLayer>& out, int& w, int& h) {
    CPsdLoader psd;
    CMemoryFile f(file);
    return psd.ReadLayers(f, out, w, h);
}

std::vector<TLayerSpec> SampleLayers() {
    CByteWriter unicodeName;
    // A tagged block: signature, key "luni", length 8, a count of 1, then the 16-bit values 0x41
    // and 0. The test still expects the layer to be named "base".
    unicodeName.text("8BIM").text("luni").u32(8).u32(1).u16(0x41).u16(0);
    // Planes are row-major over the rectangle. In "base", index 2 is pixel (2, 0) and index 5 is
    // pixel (2, 1).
    return {
        // 3 × 2 at (2, 1) with transparency, RLE; alpha 128 over colour 128 has its matte removed.
        {"base",
         1,
         2,
         3,
         5,
         {-1, 0, 1, 2},
         "norm",
         200,
         1,
         {{255, 255, 128, 0, 0, 0}, {1, 2, 128, 4, 5, 6}, {7, 8, 128, 10, 11, 12}, {13, 14, 128, 16, 17, 18}},
         unicodeName.bytes},
        // Three colour channels only: no alpha.
        {"multiply me", 0, 0, 1, 2, {0, 1, 2}, "mul ", 255, 0, {{1, 2}, {3, 4}, {5, 6}}, {}},
        // No pixels at all.
        {"s", 0, 0, 0, 0, {-1, 0, 1, 2}, "scrn", 0, 0, {{}, {}, {}, {}}, {}},
        {"difference", 0, 0, 1, 1, {-1, 0, 1, 2}, "diff", 7, 1, {{0}, {1}, {2}, {3}}, {}},
    };
}

TEST(PsdLayersTest, ReadsNamesPlacesBlendModesOpacitiesAndPixels) {
    std::vector<CPsdLoader::TLayer> layers;
    int w = 0, h = 0;
    // A negative count (first alpha channel is the composite's transparency) reads the same.
    for (int16_t count : {int16_t(4), int16_t(-4)}) {
        ASSERT_FALSE(ReadLayers(LayeredDocument(SampleLayers(), count), layers, w, h));
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 4);
        ASSERT_EQ(layers.size(), 4u);

        const CPsdLoader::TLayer& base = layers[0];
        EXPECT_EQ(base.name, "base");
        EXPECT_EQ(base.left, 2);
        EXPECT_EQ(base.top, 1);
        EXPECT_EQ(base.blendMode, CPsdLoader::LAYER_NORMAL);
        EXPECT_EQ(base.opacity, 200);
        ASSERT_TRUE(base.surface);
        EXPECT_EQ(base.surface->GetPixelBits(), ISurface::BITS_32_ALPHA);
        ASSERT_EQ(base.surface->GetWidth(), 3);
        ASSERT_EQ(base.surface->GetHeight(), 2);
        // Pixel (0, 0) has alpha 255 and colours 1, 7, 13. Pixel (2, 0) has alpha 128 over 128,
        // and the matte drops it to 1. Pixel (2, 1) has alpha 0 and keeps 6, 12, 18.
        EXPECT_EQ(base.surface->GetPixel({0, 0}), 0xFF01070Du);
        EXPECT_EQ(base.surface->GetPixel({2, 0}), 0x80010101u);
        EXPECT_EQ(base.surface->GetPixel({2, 1}), 0x00060C12u);

        EXPECT_EQ(layers[1].name, "multiply me");
        EXPECT_EQ(layers[1].blendMode, CPsdLoader::LAYER_MULTIPLY);
        ASSERT_TRUE(layers[1].surface);
        EXPECT_EQ(layers[1].surface->GetPixelBits(), ISurface::BITS_32);
        // Pixel (1, 0) reads index 1 of each colour plane: 2, 4 and 6.
        EXPECT_EQ(layers[1].surface->GetPixel({1, 0}) & 0xFFFFFF, 0x020406u);

        EXPECT_EQ(layers[2].name, "s");
        EXPECT_EQ(layers[2].blendMode, CPsdLoader::LAYER_SCREEN);
        EXPECT_EQ(layers[2].opacity, 0);
        // A zero-area rectangle yields a layer record without a surface.
        EXPECT_FALSE(layers[2].surface);

        EXPECT_EQ(layers[3].blendMode, CPsdLoader::LAYER_NORMAL) << "an unknown blend key is normal";
        ASSERT_TRUE(layers[3].surface);
        // Its only alpha byte is 0, so the all-zero alpha plane is treated as absent.
        EXPECT_EQ(layers[3].surface->GetPixel({0, 0}), 0xFF010203u) << "empty alpha is opaque";
    }
    // The composite of the same document still loads past the layer section.
    CPsdLoader psd;
    CSurface s;
    CMemoryFile f(LayeredDocument(SampleLayers(), 4));
    // Load must skip the whole layer section by its length to reach the composite.
    EXPECT_FALSE(psd.Load(s, f));
}

TEST(PsdLayersTest, BlendKeysCompareAllFourCharacters) {
    struct {
        const char* key;
        int mode;
    } cases[] = {{"mul ", 2}, {"mul_", 0}, {"scrn", 4}, {"Scrn", 0}, {"norm", 0}, {"diff", 0}};
    for (const auto& c : cases) {
        std::vector<TLayerSpec> one = {{"x", 0, 0, 1, 1, {0, 1, 2}, c.key, 255, 0, {{1}, {2}, {3}}, {}}};
        std::vector<CPsdLoader::TLayer> layers;
        int w = 0, h = 0;
        ASSERT_FALSE(ReadLayers(LayeredDocument(one, 1), layers, w, h)) << c.key;
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].blendMode, c.mode) << c.key;
    }
}

TEST(PsdLayersTest, RefusesMasksBadCompressionAndForgedRecords) {
    // Builds a section from SampleLayers after applying a change to the records.
    auto with = [](auto change) {
        std::vector<TLayerSpec> layers = SampleLayers();
        change(layers);
        return LayerSection(layers, int16_t(layers.size()));
    };
    // Layer 1's third channel id becomes -2, which the loader must refuse.
    const Bytes userMask = with([](auto& l) { l[1].ids[2] = -2; });
    const Bytes otherLayers = with([](auto&) {});
    // The first layer's first channel starts right after the records: forge its compression.
    auto badCompression = [&] {
        Bytes doc = PsdComposite(Planes(3, 6, 4), 6, 4, 1, otherLayers);
        std::vector<TLayerSpec> l = SampleLayers();
        const Bytes channel = test::PsdPlanes({l[0].planes[0]}, 3, 2, 1);
        // Find the channel's bytes and set their compression to 2.
        auto at = std::search(doc.begin(), doc.end(), channel.begin(), channel.end());
        EXPECT_NE(at, doc.end());
        // at[0] and at[1] hold the channel's 16-bit compression value of 1; the second byte is
        // changed, turning it into 2.
        at[1] = 2;
        return doc;
    }();
    const Bytes overflowRect = with([](auto& l) {
        // right - left overflows 32 bits, so the width must be computed without wrapping.
        l[2].left = INT32_MIN;
        l[2].right = INT32_MAX;
        l[2].top = 0;
        l[2].bottom = 1;
    });
    const Bytes hugeLayer = with([](auto& l) {
        // A 30000 × 30000 layer whose planes are empty: the data cannot hold it.
        l[2].right = 30000;
        l[2].bottom = 30000;
    });
    struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"user mask", PsdComposite(Planes(3, 6, 4), 6, 4, 1, userMask)},
        {"compression 2", badCompression},
        {"rect overflow", PsdComposite(Planes(3, 6, 4), 6, 4, 1, overflowRect)},
        {"huge layer with little data", PsdComposite(Planes(3, 6, 4), 6, 4, 1, hugeLayer)},
        {"more layers than records", LayeredDocument(SampleLayers(), 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty, so the check below shows that a failed read leaves the list cleared.
        std::vector<CPsdLoader::TLayer> layers(1);
        int w = 0, h = 0;
        EXPECT_TRUE(ReadLayers(c.file, layers, w, h));
        EXPECT_TRUE(layers.empty());
    }
}

TEST(PsdLayersTest, EveryTruncationOfTheLayerSectionFails) {
    const Bytes section = LayerSection(SampleLayers(), 4);
    const Bytes file = LayeredDocument(SampleLayers(), 4);
    std::vector<CPsdLoader::TLayer> layers;
    int w = 0, h = 0;
    ASSERT_FALSE(ReadLayers(file, layers, w, h));
    // Header (26) + two empty sections (8) + the section's length (4) + the section.
    const size_t end = 26 + 8 + 4 + section.size();
    // Any cut up to the end of the layer section fails. Past that point only the composite is
    // missing, and the layers can still be read.
    for (size_t n = 0; n < end; ++n)
        EXPECT_TRUE(ReadLayers(Bytes(file.begin(), file.begin() + ptrdiff_t(n)), layers, w, h)) << n;
    // The layer information cut short with its length saying so: the records and channel data
    // inside run out. (Empty layer information is a document without layers.)
    const Bytes info = LayerInfo(SampleLayers(), 4);
    // n starts at 1 because an empty layer information reads as a document without layers.
    for (size_t n = 1; n < info.size(); ++n) {
        const Bytes cut(info.begin(), info.begin() + ptrdiff_t(n));
        // LayerSection writes the cut's own length, so the outer lengths agree and the failure
        // must come from the records or the channel data running out.
        EXPECT_TRUE(ReadLayers(PsdComposite(Planes(3, 6, 4), 6, 4, 1, LayerSection(cut)), layers, w, h)) << n;
    }
}

}  // namespace
}  // namespace solvane
