// Blend kernels: hand-computed pixels for every mode, source kind and opacity on both target
// formats, the colour key, saturation, clipping, and each vector kernel set held to the reference.
#include "render/Blend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Bytes = std::array<int, 4>;

// A surface created at the given size and kind.
struct CTestSurface : CSurface {
    CTestSurface(int w, int h, int bits) { EXPECT_FALSE(Create(w, h, bits, 0)); }
};

void Put(ISurface& s, int x, int y, Bytes b) {
    uint8_t* p = s.GetLine(y) + x * s.GetBytesPerPixel();
    for (int c = 0; c < s.GetBytesPerPixel(); ++c)
        p[c] = uint8_t(b[size_t(c)]);
}

Bytes Get(ISurface& s, int x, int y) {
    const uint8_t* p = s.GetLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct CKernelCase {
    int target;  // pixel bits of the target
    int mode;
    bool sourceAlpha;
    int alpha;
    Bytes expected;
};

// Target pixel B, G, R = 100, 40, 200 with fourth byte 0x77 (BITS_32) or alpha 180 (BITS_32_ALPHA);
// source B, G, R = 200, 100, 50 with alpha 128, or fourth byte 0x33 when it is opaque. The values
// were worked out by hand from the integer formulas of each kernel.
constexpr int T32 = ISurface::BITS_32, TA = ISurface::BITS_32_ALPHA;
const CKernelCase kKernelCases[] = {
    {T32, 0, false, 255, {200, 100, 50, 0x33}},
    {T32, 0, false, 200, {178, 86, 82, 0x77}},
    {T32, 0, true, 255, {150, 70, 125, 0x77}},
    {T32, 0, true, 200, {139, 63, 141, 0x77}},
    {T32, 1, false, 255, {255, 140, 250, 0x77}},
    {T32, 1, false, 200, {255, 118, 239, 0x77}},
    {T32, 1, true, 255, {200, 90, 225, 0x77}},
    {T32, 1, true, 200, {178, 79, 219, 0x77}},
    {T32, 2, false, 255, {78, 15, 39, 0x77}},
    {T32, 2, false, 200, {83, 20, 74, 0x77}},
    {T32, 2, true, 255, {89, 27, 119, 0x77}},
    {T32, 2, true, 200, {91, 30, 136, 0x77}},
    {T32, 3, false, 255, {200, 100, 50, 0x77}},
    {T32, 3, false, 200, {178, 86, 82, 0x77}},
    {T32, 3, true, 255, {200, 100, 50, 0x77}},
    {T32, 3, true, 200, {178, 86, 82, 0x77}},
    {T32, 4, false, 255, {222, 125, 211, 0x77}},
    {T32, 4, false, 200, {196, 106, 209, 0x77}},
    {T32, 4, true, 255, {161, 83, 206, 0x77}},
    {T32, 4, true, 200, {148, 73, 205, 0x77}},
    // Straight-alpha compositing; the normal opaque kernel at full opacity replaces the pixel.
    {TA, 0, false, 255, {200, 100, 50, 255}},
    {TA, 0, false, 200, {182, 88, 72, 238}},
    {TA, 0, true, 255, {158, 75, 111, 218}},
    {TA, 0, true, 200, {147, 67, 126, 208}},
    {TA, 1, false, 255, {236, 126, 188, 255}},
    {TA, 1, false, 200, {213, 111, 189, 238}},
    {TA, 1, true, 255, {178, 89, 191, 217}},
    {TA, 1, true, 200, {163, 79, 192, 208}},
    {TA, 2, false, 255, {111, 38, 40, 255}},
    {TA, 2, false, 200, {108, 37, 65, 238}},
    {TA, 2, true, 255, {105, 37, 104, 217}},
    {TA, 2, true, 200, {104, 36, 121, 208}},
    {TA, 3, false, 255, {200, 100, 50, 255}},
    {TA, 3, false, 200, {183, 90, 73, 238}},
    {TA, 3, true, 255, {200, 100, 50, 255}},
    {TA, 3, true, 200, {183, 90, 73, 238}},
    {TA, 4, false, 255, {213, 115, 161, 255}},
    {TA, 4, false, 200, {193, 101, 167, 238}},
    {TA, 4, true, 255, {165, 82, 176, 217}},
    {TA, 4, true, 200, {152, 73, 178, 208}},
};

TEST(BlendTest, EveryKernelMatchesHandComputedPixel) {
    for (const CKernelCase& k : kKernelCases) {
        for (bool fast : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "target " << k.target << " mode " << k.mode << " alpha source " << k.sourceAlpha
                         << " opacity " << k.alpha << " fast " << fast);
            CTestSurface target(1, 1, k.target);
            CTestSurface source(1, 1, k.sourceAlpha ? ISurface::BITS_32_ALPHA : ISurface::BITS_32);
            Put(target, 0, 0, {100, 40, 200, k.target == T32 ? 0x77 : 180});
            Put(source, 0, 0, {200, 100, 50, k.sourceAlpha ? 128 : 0x33});
            auto blend = fast ? BlendRect : BlendRectReference;
            blend(target, 0, 0, source, 0, 0, 1, 1, k.mode, k.alpha, 0xFF00FF, k.sourceAlpha);
            EXPECT_EQ(Get(target, 0, 0), k.expected);
        }
    }
}

TEST(BlendTest, ZeroSourceAlphaLeavesTargetAlone) {
    // Multiply would darken the target (d * 255 >> 8) and compositing would wear the alpha down.
    for (int targetBits : {T32, TA})
        for (int mode = 0; mode <= 4; ++mode)
            for (int alpha : {255, 200})
                for (bool fast : {false, true}) {
                    CTestSurface target(1, 1, targetBits);
                    CTestSurface source(1, 1, ISurface::BITS_32_ALPHA);
                    Put(target, 0, 0, {90, 91, 92, 255});
                    Put(source, 0, 0, {7, 8, 9, 0});
                    (fast ? BlendRect : BlendRectReference)(target, 0, 0, source, 0, 0, 1, 1, mode, alpha,
                                                            0xABCDEF, true);
                    if (mode == BLEND_COLOR_KEY) continue;  // the key ignores the source alpha
                    EXPECT_EQ(Get(target, 0, 0), (Bytes{90, 91, 92, 255})) << mode << " " << alpha;
                }
}

TEST(BlendTest, MagentaKeySkipsExactlyTheKeyColourWhateverTheFourthByte) {
    const uint32_t magenta = 0xFF00FF;  // R 255, G 0, B 255
    const std::vector<Bytes> sources = {
        {255, 0, 255, 0}, {255, 0, 255, 0xAB}, {255, 1, 255, 0}, {254, 0, 255, 255}};
    const std::vector<bool> skipped = {true, true, false, false};
    for (int targetBits : {T32, TA})
        for (bool sourceAlpha : {false, true})
            for (int alpha : {255, 200})
                for (bool fast : {false, true}) {
                    CTestSurface target(4, 1, targetBits);
                    CTestSurface source(4, 1, sourceAlpha ? TA : T32);
                    for (int x = 0; x < 4; ++x) {
                        Put(target, x, 0, {10, 20, 30, 255});
                        Put(source, x, 0, sources[size_t(x)]);
                    }
                    (fast ? BlendRect : BlendRectReference)(target, 0, 0, source, 0, 0, 4, 1, BLEND_COLOR_KEY,
                                                            alpha, magenta, sourceAlpha);
                    for (int x = 0; x < 4; ++x) {
                        const bool unchanged = Get(target, x, 0) == Bytes{10, 20, 30, 255};
                        EXPECT_EQ(unchanged, skipped[size_t(x)]) << "pixel " << x << " alpha " << alpha;
                    }
                }
}

TEST(BlendTest, AddSaturatesAt255) {
    // 100 + 200 and 100 + 155 both clamp; the channel with nothing added stays.
    for (bool fast : {false, true}) {
        CTestSurface target(1, 1, T32);
        CTestSurface source(1, 1, T32);
        Put(target, 0, 0, {100, 100, 100, 255});
        Put(source, 0, 0, {200, 155, 0, 0});
        (fast ? BlendRect : BlendRectReference)(target, 0, 0, source, 0, 0, 1, 1, BLEND_ADD, 255, 0, false);
        EXPECT_EQ(Get(target, 0, 0), (Bytes{255, 255, 100, 255}));
    }
}

TEST(BlendTest, BlockIsClippedToBothSurfaces) {
    // A 3 x 3 target inside which rows are contiguous: a write past a row end would show in the next.
    CTestSurface target(3, 3, T32);
    CTestSurface source(4, 4, T32);
    target.Fill(0x01010101);
    source.Fill(0xFF808080);
    BlendRect(target, -2, -1, source, 0, 0, 100, 100, BLEND_NORMAL, 255, 0, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(target.GetPixel({x, y}), (x <= 1 && y <= 2) ? 0xFF808080u : 0x01010101u)
                << x << "," << y;
    // A source position off the source moves the destination with it.
    target.Fill(0);
    BlendRect(target, 0, 0, source, -1, 3, 10, 10, BLEND_NORMAL, 255, 0, false);
    EXPECT_EQ(target.GetPixel({0, 0}), 0u);
    EXPECT_EQ(target.GetPixel({1, 0}), 0xFF808080u);
    EXPECT_EQ(target.GetPixel({1, 1}), 0u);
}

TEST(BlendTest, UnsupportedFormatsAndModesDrawNothing) {
    CTestSurface grey(2, 2, ISurface::BITS_8);
    CTestSurface colour(2, 2, T32);
    CSurface empty;
    colour.Fill(0x11223344);
    grey.Fill(0x55);
    BlendRect(colour, 0, 0, grey, 0, 0, 2, 2, BLEND_NORMAL, 255, 0, false);
    BlendRect(grey, 0, 0, colour, 0, 0, 2, 2, BLEND_NORMAL, 255, 0, false);
    BlendRect(colour, 0, 0, colour, 0, 0, 2, 2, 5, 255, 0, false);
    BlendRect(colour, 0, 0, empty, 0, 0, 2, 2, BLEND_NORMAL, 255, 0, false);
    BlendRect(empty, 0, 0, colour, 0, 0, 2, 2, BLEND_NORMAL, 255, 0, false);
    EXPECT_EQ(colour.GetPixel({1, 1}), 0x11223344u);
    EXPECT_EQ(grey.GetPixel({1, 1}), 0x55u);
}

// The fast-path tests run once per vector kernel set; a set the processor lacks is skipped.
class BlendKernelsTest : public ::testing::TestWithParam<BlendKernels> {
protected:
    void SetUp() override {
        if (!SetBlendKernels(GetParam())) GTEST_SKIP() << "the processor lacks this kernel set";
    }
    void TearDown() override { SetBlendKernels(BlendKernels::AUTO); }
};

TEST_P(BlendKernelsTest, FastPathEqualsReferenceOnRandomRows) {
    std::mt19937 rng(12345);
    auto byte = [&] {
        // Favour the ends, where saturation and the zero-alpha skip live.
        const int r = int(rng() % 10);
        return r == 0 ? 0 : r == 1 ? 255 : int(rng() % 256);
    };
    // Source alpha comes in runs of transparent, opaque and mixed pixels, so that whole vector steps
    // of each kind occur as well as steps that straddle two runs.
    auto alphaRuns = [&](int width) {
        std::vector<int> alpha;
        while (int(alpha.size()) < width) {
            const int kind = int(rng() % 3), length = 1 + int(rng() % 20);
            for (int k = 0; k < length; ++k)
                alpha.push_back(kind == 0 ? 0 : kind == 1 ? 255 : byte());
        }
        return alpha;
    };
    // Widths cover every tail length of both step sizes and more than one full step.
    for (int width : {1, 3, 4, 7, 8, 9, 15, 17, 67})
        for (int targetBits : {T32, TA})
            for (int mode = 0; mode <= 4; ++mode)
                for (bool sourceAlpha : {false, true})
                    for (int alpha : {0, 1, 128, 200, 254, 255}) {
                        constexpr int kRows = 4;
                        CTestSurface fast(width, kRows, targetBits), ref(width, kRows, targetBits);
                        CTestSurface source(width, kRows, sourceAlpha ? TA : T32);
                        for (int y = 0; y < kRows; ++y) {
                            const std::vector<int> a = alphaRuns(width);
                            for (int x = 0; x < width; ++x) {
                                Put(fast, x, y, {byte(), byte(), byte(), byte()});
                                Put(source, x, y, {byte(), byte(), byte(), y % 2 ? byte() : a[size_t(x)]});
                            }
                        }
                        Put(source, 0, 0, {1, 2, 3, 4});  // the key, so that mode 3 skips a pixel
                        std::memcpy(ref.Pixels(), fast.Pixels(), fast.GetByteSize());
                        BlendRect(fast, 0, 0, source, 0, 0, width, kRows, mode, alpha, 0x030201, sourceAlpha);
                        BlendRectReference(ref, 0, 0, source, 0, 0, width, kRows, mode, alpha, 0x030201,
                                           sourceAlpha);
                        ASSERT_EQ(0, std::memcmp(fast.Pixels(), ref.Pixels(), fast.GetByteSize()))
                            << "width " << width << " target " << targetBits << " mode " << mode
                            << " alpha source " << sourceAlpha << " opacity " << alpha;
                    }
}

TEST_P(BlendKernelsTest, OpaqueRunIsBlendedNotCopied) {
    // A whole step of opaque pixels at full opacity gives d + (255 * (s - d) >> 8): one below the
    // source where it is brighter than the target, the source itself where it is not. At opacity 200
    // the mixed value u = d + (200 * (s - d) >> 8) follows the same rule. The fourth byte stays.
    struct CCase {
        int alpha;
        Bytes expected;
    };
    const CCase cases[] = {{255, {199, 50, 100, 0x77}}, {200, {177, 60, 100, 0x77}}};
    for (const CCase& c : cases) {
        CTestSurface target(19, 1, T32), source(19, 1, TA);
        for (int x = 0; x < 19; ++x) {
            Put(target, x, 0, {100, 100, 100, 0x77});
            Put(source, x, 0, {200, 50, 100, 255});
        }
        BlendRect(target, 0, 0, source, 0, 0, 19, 1, BLEND_NORMAL, c.alpha, 0, true);
        for (int x = 0; x < 19; ++x)
            EXPECT_EQ(Get(target, x, 0), c.expected) << "opacity " << c.alpha << " pixel " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Blend, BlendKernelsTest, ::testing::Values(BlendKernels::SSE2, BlendKernels::AVX2),
                         [](const ::testing::TestParamInfo<BlendKernels>& info) {
                             return info.param == BlendKernels::SSE2 ? std::string("Sse2")
                                                                     : std::string("Avx2");
                         });

}  // namespace
}  // namespace solvane
