// JPEG decoding: colour, grey, a separate alpha plane, and refused or damaged data.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/image/ImageTestSupport.h"
#include "render/image/Jpg.h"
#include "render/image/MemoryFile.h"

namespace solvane {
namespace {

using test::Bytes;
using test::EncodeJpeg;

// A flat colour block: lossy coding keeps it within a step or two.
Bytes Flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // Each pixel gets the same red, green and blue. The fourth element is ignored at three
    // components.
    return EncodeJpeg(w, h, 3, [=](int, int) { return std::array<uint8_t, 4>{r, g, b, 0}; });
}

// The lambda captures value by reference. This is fine because EncodeJpeg calls it only while Grey
// is still running.
Bytes Grey(int w, int h, const std::function<uint8_t(int, int)>& value) {
    return EncodeJpeg(
        w, h, 1,
        [&](int x, int y) {
            return std::array<uint8_t, 4>{value(x, y), 0, 0, 0};
        },
        100);
}

// Each of the four bytes is compared on its own. For example, 0xFF0A14FA against 0xFE0B14F9 passes
// with tolerance 3, because no single byte differs by more than 1.
void ExpectNear(uint32_t got, uint32_t want, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - b), tolerance) << std::hex << got << " vs " << want;
    }
}

TEST(JpgTest, ColourDecodesToBlueGreenRedRows) {
    const Bytes jpeg = Flat(19, 11, 200, 100, 50);
    CJpg jpg;
    CSurface s;
    ASSERT_FALSE(jpg.Decode(s, jpeg.data(), jpeg.size()));
    EXPECT_EQ(s.GetPixelBits(), ISurface::BITS_32);
    ASSERT_EQ(s.GetWidth(), 19);
    ASSERT_EQ(s.GetHeight(), 11);
    // This is the last pixel of the last row, at 4 bytes per pixel. Byte 0 holds blue (50), byte 1
    // green (100) and byte 2 red (200).
    const uint8_t* p = s.GetLine(10) + 18 * 4;
    EXPECT_NEAR(p[0], 50, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 200, 3);

    // The same bytes through the file interface.
    CMemoryFile f(jpeg);
    CSurface viaFile;
    ASSERT_FALSE(jpg.Load(viaFile, f));
    // Only the colour bytes are compared. Load through a memory file must give the same result as
    // Decode on the raw buffer.
    EXPECT_EQ(viaFile.GetPixel({3, 4}) & 0xFFFFFF, s.GetPixel({3, 4}) & 0xFFFFFF);
}

TEST(JpgTest, OneComponentIsOneBytePerPixel) {
    const Bytes jpeg = Grey(16, 8, [](int x, int) { return uint8_t(x < 8 ? 20 : 220); });
    CJpg jpg;
    CSurface s;
    ASSERT_FALSE(jpg.Decode(s, jpeg.data(), jpeg.size()));
    EXPECT_EQ(s.GetPixelBits(), ISurface::BITS_8);
    // Pixel (2, 3) lies in the left half (value 20) and pixel (13, 7) in the right half (value
    // 220). On an 8-bit surface GetPixel returns that single byte.
    EXPECT_NEAR(int(s.GetPixel({2, 3})), 20, 3);
    EXPECT_NEAR(int(s.GetPixel({13, 7})), 220, 3);
}

TEST(JpgTest, AlphaPlaneFillsTheFourthByte) {
    const Bytes colour = Flat(24, 16, 10, 20, 250);
    const Bytes alpha = Grey(24, 16, [](int x, int) { return uint8_t(x < 12 ? 0 : 255); });
    CJpg jpg;
    CSurface s;
    // The alpha buffer must match the colour frame in size. Its grey value goes to the top byte:
    // 0x000A14FA is alpha 0, red 10, green 20, blue 250.
    ASSERT_FALSE(jpg.Decode(s, colour.data(), colour.size(), alpha.data(), alpha.size()));
    EXPECT_EQ(s.GetPixelBits(), ISurface::BITS_32_ALPHA);
    ExpectNear(s.GetPixel({1, 1}), 0x000A14FA, 3);
    ExpectNear(s.GetPixel({23, 15}), 0xFF0A14FA, 3);

    // A colour JPEG as the alpha image gives its brightness; a larger frame regrows the buffer.
    const Bytes colourAlpha = Flat(40, 30, 128, 128, 128);
    const Bytes big = Flat(40, 30, 0, 0, 0);
    // The surface already holds a 24 × 16 image. Pixel (39, 29) exists only if Decode recreates
    // the surface at 40 × 30.
    ASSERT_FALSE(jpg.Decode(s, big.data(), big.size(), colourAlpha.data(), colourAlpha.size()));
    EXPECT_NEAR(int(s.GetPixel({39, 29}) >> 24), 128, 3);
}

TEST(JpgTest, RefusesWhatItCannotDecode) {
    const Bytes colour = Flat(24, 16, 1, 2, 3);
    const Bytes grey = Grey(24, 16, [](int, int) { return uint8_t(9); });
    const Bytes otherSize = Grey(24, 17, [](int, int) { return uint8_t(9); });
    const Bytes cmyk = EncodeJpeg(
        8, 8, 4,
        [](int, int) {
            return std::array<uint8_t, 4>{1, 2, 3, 4};
        },
        90, JCS_CMYK);
    Bytes notJpeg = colour;
    // The start-of-image marker FF D8 becomes FF D9, which is the end-of-image marker.
    notJpeg[1] = 0xD9;
    // A frame header claiming 60000 × 60000: refused by the surface size check, never allocated.
    Bytes huge = colour;
    // The loop finds the baseline frame marker FF C0. The bound i + 8 keeps every write inside the
    // buffer.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // In the frame header the height sits at marker + 5 and the width at marker + 7, both
            // big-endian. EA 60 is 60000.
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    struct {
        const char* name;
        Bytes colour;
        Bytes alpha;
        bool withAlpha;
    } cases[] = {
        {"one byte", {0xFF}, {}, false},
        {"no start marker", notJpeg, {}, false},
        {"four components", cmyk, {}, false},
        {"huge frame", huge, {}, false},
        {"alpha shorter than the colour", colour, otherSize, true},
        {"alpha smaller than the colour", Flat(24, 17, 1, 2, 3), grey, true},
        {"one component with alpha", grey, grey, true},
        {"alpha not a JPEG", colour, Bytes{1, 2, 3}, true},
        {"empty alpha", colour, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJpg jpg;
        CSurface s;
        // For "empty alpha" the pointer is real but its length is 0. Without withAlpha the pointer
        // is null, so Decode takes the colour-only path.
        const uint8_t* alpha = c.withAlpha ? (c.alpha.empty() ? colour.data() : c.alpha.data()) : nullptr;
        // Every case must report failure; true means refused.
        EXPECT_TRUE(jpg.Decode(s, c.colour.data(), c.colour.size(), alpha, c.alpha.size()));
    }
}

TEST(JpgTest, EveryTruncationFails) {
    const Bytes colour = EncodeJpeg(17, 9, 3, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 15), uint8_t(y * 28), uint8_t(x ^ y), 0};
    });
    const Bytes alpha = Grey(17, 9, [](int x, int y) { return uint8_t(x * y); });
    CJpg jpg;
    CSurface s;
    // The full pair decodes first. This way each failure below comes from the truncation alone.
    ASSERT_FALSE(jpg.Decode(s, colour.data(), colour.size(), alpha.data(), alpha.size()));
    // Every prefix, from 0 bytes up to one byte short, must fail. It is checked both as a buffer
    // and through the file interface.
    for (size_t n = 0; n < colour.size(); ++n) {
        EXPECT_TRUE(jpg.Decode(s, colour.data(), n)) << n;
        CMemoryFile f(colour.data(), n);
        EXPECT_TRUE(jpg.Load(s, f)) << n;
    }
    // A complete colour stream with any truncated alpha stream must also fail as a whole.
    for (size_t n = 0; n < alpha.size(); ++n)
        EXPECT_TRUE(jpg.Decode(s, colour.data(), colour.size(), alpha.data(), n)) << n;
}

// A file that claims to be larger than any image is not read into memory at all.
class CHugeFile : public CMemoryFile {
public:
    // Only the two-byte start marker is held, but size reports 2^40 bytes. The test requires Load
    // to refuse.
    CHugeFile() : CMemoryFile(Bytes{0xFF, 0xD8}) {}
    int64_t size() const override { return int64_t{1} << 40; }
};

TEST(JpgTest, FileSizeIsBoundedBeforeReading) {
    CJpg jpg;
    CSurface s;
    CHugeFile f;
    EXPECT_TRUE(jpg.Load(s, f));
}

}  // namespace
}  // namespace solvane
