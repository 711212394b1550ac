// Surface helpers of the software renderer: tiling, grey expansion, bounded copies and thumbnails.
#include "render/SurfaceOps.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// A surface created at the given size and kind.
struct CTestSurface : CSurface {
    CTestSurface(int w, int h, int bits) { EXPECT_FALSE(Create(w, h, bits, 0)); }
};

TEST(SurfaceOpsTest, TilingRepeatsRowsAndColumns) {
    CTestSurface src(3, 2, ISurface::BITS_32), dst(7, 5, ISurface::BITS_32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint32_t*>(src.GetLine(y))[x] = uint32_t(10 * y + x);
    ASSERT_FALSE(TileSurface(dst, src));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(dst.GetPixel({x, y}), uint32_t(10 * (y % 2) + x % 3)) << x << "," << y;
    CTestSurface grey(2, 2, ISurface::BITS_8);
    CSurface empty;
    EXPECT_TRUE(TileSurface(dst, grey));
    EXPECT_TRUE(TileSurface(dst, empty));
}

TEST(SurfaceOpsTest, GreyExpandsToOpaqueGrey) {
    CTestSurface grey(2, 1, ISurface::BITS_8);
    CSurface out;
    grey.GetLine(0)[0] = 0x12;
    grey.GetLine(0)[1] = 0xFE;
    ASSERT_FALSE(ExpandGrey(grey, out));
    EXPECT_EQ(out.GetPixelBits(), ISurface::BITS_32);
    EXPECT_EQ(out.GetPixel({0, 0}), 0xFF121212u);
    EXPECT_EQ(out.GetPixel({1, 0}), 0xFFFEFEFEu);
    CTestSurface colour(1, 1, ISurface::BITS_32);
    EXPECT_TRUE(ExpandGrey(colour, out));
}

TEST(SurfaceOpsTest, CopyRectStaysInsideBothSurfaces) {
    CTestSurface src(3, 3, ISurface::BITS_32), dst(3, 3, ISurface::BITS_32);
    src.Fill(0xAAAAAAAA);
    ASSERT_FALSE(CopyRect(dst, 2, 2, src, 0, 0, 50, 50));
    EXPECT_EQ(dst.GetPixel({2, 2}), 0xAAAAAAAAu);
    EXPECT_EQ(dst.GetPixel({0, 2}), 0u);  // a write past the row end would land here
    EXPECT_EQ(dst.GetPixel({1, 1}), 0u);
    CTestSurface grey(3, 3, ISurface::BITS_8);
    EXPECT_TRUE(CopyRect(dst, 0, 0, grey, 0, 0, 3, 3));
}

TEST(SurfaceOpsTest, ThumbnailAveragesThroughHalvingPasses) {
    // Four 4 x 4 quadrants of distinct values: scaling 8 x 8 to 2 x 2 takes two halving passes and
    // must give each quadrant's value back, with no bleeding between quadrants.
    CTestSurface src(8, 8, ISurface::BITS_32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(src.GetLine(y))[x] = (x < 4 ? 0x10 : 0x80) + (y < 4 ? 0 : 0x40);
    CSurface out;
    ASSERT_FALSE(ScaleThumbnail(src, TRect<int>::FromSize(0, 0, 8, 8), 2, 2, out));
    EXPECT_EQ(out.GetPixelBits(), ISurface::BITS_32);
    EXPECT_EQ(out.GetPixel({0, 0}) & 0xFF, 0x10u);
    EXPECT_EQ(out.GetPixel({1, 0}) & 0xFF, 0x80u);
    EXPECT_EQ(out.GetPixel({0, 1}) & 0xFF, 0x50u);
    EXPECT_EQ(out.GetPixel({1, 1}) & 0xFF, 0xC0u);

    // A region and odd sizes; a flat picture stays flat.
    src.Fill(0xFF336699);
    ASSERT_FALSE(ScaleThumbnail(src, TRect<int>::FromSize(1, 1, 7, 5), 3, 1, out));
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(out.GetPixel({x, 0}), 0xFF336699u);
    ASSERT_FALSE(ScaleThumbnail(src, TRect<int>::FromSize(0, 0, 8, 8), 20, 11, out));
    EXPECT_EQ(out.GetPixel({19, 10}), 0xFF336699u);

    EXPECT_TRUE(ScaleThumbnail(src, TRect<int>::FromSize(0, 0, 8, 8), 0, 2, out));
    EXPECT_TRUE(ScaleThumbnail(src, TRect<int>::FromSize(20, 20, 4, 4), 2, 2, out));
    CTestSurface grey(4, 4, ISurface::BITS_8);
    EXPECT_TRUE(ScaleThumbnail(grey, TRect<int>::FromSize(0, 0, 4, 4), 2, 2, out));
}

}  // namespace
}  // namespace solvane
