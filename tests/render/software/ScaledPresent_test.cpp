// The scaled present on its own: sources of one pixel's width or height, flat colours kept exact,
// views that make no sense, frames whose rows are longer than their pixels, and the AVX2 kernels
// against the SSE2 ones.
#include "render/software/ScaledPresent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace solvane {
namespace {

TEST(ScaledPresentTest, OddSourcesAndViewsGiveSaneFrames) {
    constexpr uint32_t kColour = 0xFF3A7BC4u, kMark = 0x12345678u;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int sw, sh, pixelBits;
        float scale, ox, oy;
        int fw, fh;
        // When false, every frame pixel must be opaque black (0xFF000000). These are the zero or
        // NaN scales, the offset far off-frame and the 8-bit source.
        bool picture;  // the frame shows the source's colour where it lands, black elsewhere
    } cases[] = {
        {"one pixel", 1, 1, ISurface::BITS_32, 4, 0, 0, 4, 4, true},
        {"one column", 1, 5, ISurface::BITS_32, 2.5f, 0, 0, 3, 13, true},
        {"one row", 5, 1, ISurface::BITS_32, 1.5f, 0.25f, 0, 8, 2, true},
        {"a reduction with bars", 9, 7, ISurface::BITS_32, 0.4f, 1.2f, 0.6f, 6, 4, true},
        {"whole pixels, part outside", 6, 6, ISurface::BITS_32, 1, -2, 3, 5, 5, true},
        {"scale 0", 4, 4, ISurface::BITS_32, 0, 0, 0, 5, 5, false},
        {"scale NaN", 4, 4, ISurface::BITS_32, nan, 0, 0, 5, 5, false},
        {"far away", 4, 4, ISurface::BITS_32, 1, 1e9f, -1e9f, 5, 5, false},
        {"an 8-bit source", 4, 4, ISurface::BITS_8, 1, 0, 0, 4, 4, false},
    };
    for (const auto& c : cases) {
        // Each case runs twice: once with SSE2 forced and once with the automatic choice of
        // kernels.
        for (const BlendKernels kernels : {BlendKernels::SSE2, BlendKernels::AUTO}) {
            SCOPED_TRACE(std::string(c.name) + (kernels == BlendKernels::SSE2 ? " (SSE2)" : ""));
            CSurface source;
            ASSERT_FALSE(source.Create(c.sw, c.sh, c.pixelBits, 0));
            // The 8-bit source is presented as created, without a fill.
            if (c.pixelBits == ISurface::BITS_32)
                source.Fill(kColour & 0xFFFFFF);  // X byte 0: written as 0xFF
            TPresentView view;
            view.logicalWidth = c.sw;
            view.logicalHeight = c.sh;
            view.scale = c.scale;
            view.offsetX = c.ox;
            view.offsetY = c.oy;
            CScaledPresent present;
            ASSERT_TRUE(present.SetKernels(kernels));
            present.SetView(view);
            // Rows two pixels longer than the frame: the padding is never written.
            const int stride = c.fw + 2;
            // kMark fills the padding as well as the frame, so any write past a row's width shows
            // up as a changed value.
            std::vector<uint32_t> pixels(size_t(stride) * size_t(c.fh), kMark);
            TWindowFrame frame;
            frame.pixels = reinterpret_cast<uint8_t*>(pixels.data());
            frame.width = c.fw;
            frame.height = c.fh;
            // Pitch is in bytes: 4 per pixel over the padded stride.
            frame.pitch = stride * 4;
            std::vector<TFrameRows> rows;
            present.Present(source, frame, rows);
            // The first Present must report a single band of rows starting at 0 and covering the
            // frame's full height.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].top, 0);
            EXPECT_EQ(rows[0].height, c.fh);
            for (int y = 0; y < c.fh; ++y)
                for (int x = 0; x < stride; ++x) {
                    const uint32_t got = pixels[size_t(y) * size_t(stride) + size_t(x)];
                    if (x >= c.fw) {
                        ASSERT_EQ(got, kMark) << "padding at " << x << ", " << y;
                        continue;
                    }
                    // Worked example for the "one column" case: the 1 x 5 source at scale 2.5
                    // covers x in [0, 2.5) and y in [0, 12.5). In the 3 x 13 frame, columns 0 and
                    // 1 (centres 0.5 and 1.5) are inside, column 2 (centre 2.5) is not, and row 12
                    // (centre 12.5) is black. For "a reduction with bars", 9 * 0.4 = 3.6 from 1.2
                    // gives [1.2, 4.8), so columns 1 to 4 show the colour.
                    const bool inside = c.picture && x + 0.5 >= c.ox && x + 0.5 < c.ox + c.sw * c.scale &&
                                        y + 0.5 >= c.oy && y + 0.5 < c.oy + c.sh * c.scale;
                    // Every frame pixel is written: either the source colour, with its fourth byte
                    // forced to 0xFF, or opaque black.
                    ASSERT_EQ(got, inside ? kColour : 0xFF000000u) << x << ", " << y;
                }
            // The same again changes nothing.
            present.Present(source, frame, rows);
            // A second Present with the same source and view must report no rows at all.
            EXPECT_TRUE(rows.empty());
        }
    }
}

// Noise scaled at several views: every pixel the same from both kernel sets, tails included.
TEST(ScaledPresentTest, Avx2KernelsGiveTheSamePixelsAsSse2) {
    // This instance only probes for AVX2. SetKernels returns false when the processor lacks it,
    // and then the test is skipped.
    CScaledPresent probe;
    if (!probe.SetKernels(BlendKernels::AVX2)) GTEST_SKIP() << "the processor has no AVX2";
    CSurface source;
    ASSERT_FALSE(source.Create(37, 23, ISurface::BITS_32, 0));
    // A fixed seed keeps the noise repeatable. Each pixel gets a full 32-bit random value, fourth
    // byte included.
    std::mt19937 rng(5);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            reinterpret_cast<uint32_t*>(source.GetLine(y))[x] = rng();
    // Frame widths such as 83, 27 and 39 are multiples of neither 4 nor 8, so the kernels must
    // handle leftover pixels at row ends.
    const struct {
        float scale, ox, oy;
        int fw, fh;
    } views[] = {{1.5f, 0, 0, 56, 35},
                 {2.37f, -3.3f, 1.7f, 83, 61},
                 {0.61f, 2.2f, 0.4f, 27, 15},
                 {1, 0.5f, 0, 39, 23}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.scale);
        // frames[0] comes from the SSE2 kernels and frames[1] from AVX2; both buffers start
        // zeroed.
        std::vector<uint32_t> frames[2];
        for (int set = 0; set < 2; ++set) {
            CScaledPresent present;
            ASSERT_TRUE(present.SetKernels(set ? BlendKernels::AVX2 : BlendKernels::SSE2));
            TPresentView view;
            view.logicalWidth = 37;
            view.logicalHeight = 23;
            view.scale = v.scale;
            view.offsetX = v.ox;
            view.offsetY = v.oy;
            present.SetView(view);
            frames[set].assign(size_t(v.fw) * size_t(v.fh), 0);
            TWindowFrame frame;
            frame.pixels = reinterpret_cast<uint8_t*>(frames[set].data());
            frame.width = v.fw;
            frame.height = v.fh;
            // Unlike the first test, these rows are tightly packed with no padding.
            frame.pitch = v.fw * 4;
            std::vector<TFrameRows> rows;
            present.Present(source, frame, rows);
        }
        // The whole frames must match exactly, byte for byte, between the two kernel sets.
        EXPECT_EQ(frames[0], frames[1]);
    }
}

}  // namespace
}  // namespace solvane
