// Drawing one surface layer in software: placement at fractional and negative positions, the
// transformed copy, clipping, masks and rules, draw mode 1 and the opacity byte.
#include "render/software/LayerDraw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "platform/Window.h"
#include "render/software/SoftwareRenderer.h"
#include "support/PictureCompare.h"

namespace solvane {
namespace {

using Bytes = std::array<int, 4>;

class LayerDrawTest : public ::testing::Test {
protected:
    // A small back buffer, cleared to black.
    void SetUp() override { ASSERT_FALSE(renderer->Initialize(&window)); }

    static std::shared_ptr<CSurface> Image(int w, int h, int bits) {
        auto s = std::make_shared<CSurface>();
        EXPECT_FALSE(s->Create(w, h, bits, 0));
        return s;
    }
    static void Put(ISurface& s, int x, int y, Bytes b) {
        uint8_t* p = s.GetLine(y) + x * s.GetBytesPerPixel();
        for (int c = 0; c < s.GetBytesPerPixel(); ++c)
            p[c] = uint8_t(b[size_t(c)]);
    }
    static Bytes Get(ISurface& s, int x, int y) {
        const uint8_t* p = s.GetLine(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // The B byte of the back buffer at (x, y).
    int Blue(int x, int y) { return Get(*renderer, x, y)[0]; }

    void Draw(ISurface& image, const CMatrix2D& world, float opacity = 1.0f) {
        CLayerDrawInput in;
        in.image = &image;
        in.world = world;
        in.opacity = opacity;
        DrawLayerImage(*renderer, in, cache);
    }

    CHeadlessWindow window{6, 5};
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    CLayerDrawCache cache;
};

TEST_F(LayerDrawTest, FractionalAndNegativePositionsRoundDown) {
    // Pixel i of a 3-pixel row has blue 10 * (i + 1). A layer whose corner is at x = -1.25 has its
    // second pixel centred at 0.25, so that pixel lands on x = 0 (truncation would shift by one).
    struct {
        float x, y;
        int firstVisibleBlue;  // at (0, 0)
        int blueAt1;           // at (1, 0)
    } cases[] = {{0.0f, 0.0f, 10, 20}, {0.7f, 0.0f, 0, 10}, {-1.25f, 0.0f, 20, 30}, {-0.5f, 0.0f, 10, 20},
                 {-2.5f, 0.0f, 30, 0}, {-3.0f, 0.0f, 0, 0}, {0.0f, -0.25f, 10, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.x << ", " << c.y);
        renderer->ClearScreen();
        cache.Reset();
        auto image = Image(3, 1, ISurface::BITS_32);
        for (int i = 0; i < 3; ++i)
            Put(*image, i, 0, {10 * (i + 1), 0, 0, 255});
        Draw(*image, CMatrix2D(1, 0, c.x, 0, 1, c.y));
        EXPECT_EQ(Blue(0, 0), c.firstVisibleBlue);
        EXPECT_EQ(Blue(1, 0), c.blueAt1);
    }
}

TEST_F(LayerDrawTest, QuarterTurnOfTwoByThreeImage) {
    // Turned 90 degrees clockwise about the origin and moved right by 3: local (x, y) -> (3 - y, x),
    // so image pixel (i, j) lands on target pixel (2 - j, i).
    auto image = Image(2, 3, ISurface::BITS_32);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i)
            Put(*image, i, j, {20 + 40 * j + 100 * i, 7, 9, 0});
    CMatrix2D world;
    world.Translate(3, 0);
    world.Rotate(90);
    Draw(*image, world);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int i = y, j = 2 - x;
            const bool inside = i >= 0 && i < 2 && j >= 0 && j < 3;
            // The copy carries alpha 255, and the alpha kernel maps 0 -> s as (255 * s) >> 8.
            EXPECT_EQ(Blue(x, y), inside ? (255 * (20 + 40 * j + 100 * i)) >> 8 : 0) << x << "," << y;
        }
}

TEST_F(LayerDrawTest, ScaleTwoUsesTheBilinearWeights) {
    // Columns of blue 0 and 200. Target pixel centres fall a quarter or three quarters between
    // source pixels; the weights (w00, w10, w01, w11) are then (144, 49, 49, 17) and (16, 49, 48, 145).
    auto image = Image(2, 2, ISurface::BITS_32_ALPHA);
    for (int y = 0; y < 2; ++y) {
        Put(*image, 0, y, {0, 0, 0, 255});
        Put(*image, 1, y, {200, 0, 0, 255});
    }
    CMatrix2D world;
    world.Scale(2, 2);
    Draw(*image, world);
    ASSERT_TRUE(cache.copy);
    EXPECT_EQ(cache.dest, TRect<int>::FromEdges(1, 1, 3, 3));
    EXPECT_EQ(Get(*cache.copy, 0, 0)[0], ((200 * 49) >> 8) + ((200 * 17) >> 8));   // 51
    EXPECT_EQ(Get(*cache.copy, 1, 1)[0], ((200 * 49) >> 8) + ((200 * 145) >> 8));  // 151
    EXPECT_EQ(Get(*cache.copy, 2, 0)[0], 200);  // the right neighbour is outside: nearest
    EXPECT_EQ(Get(*cache.copy, 0, 0)[3], 255);
}

TEST_F(LayerDrawTest, TurnedOpaqueImageLeavesCornersTransparent) {
    renderer->Fill(0x00405060);
    auto image = Image(4, 4, ISurface::BITS_32);
    image->Fill(0x00F0F0F0);  // an opaque image whose fourth byte is meaningless
    CMatrix2D world;
    world.Translate(3, 2);
    world.Rotate(45);
    world.Translate(-2, -2);
    Draw(*image, world);
    ASSERT_TRUE(cache.copy);
    EXPECT_EQ(cache.copy->GetPixelBits(), ISurface::BITS_32_ALPHA);
    EXPECT_EQ(Get(*cache.copy, 0, 0)[3], 0);
    EXPECT_EQ(Get(*renderer, 0, 0), (Bytes{0x60, 0x50, 0x40, 0}));  // the corner keeps the background
    // Inside, the copy is opaque; a bilinear mix of a flat colour may lose a step or two.
    const Bytes centre = Get(*cache.copy, 3, 2);
    EXPECT_EQ(centre[3], 255);
    EXPECT_GE(centre[0], 0xEE);
    EXPECT_LE(centre[0], 0xF0);
}

TEST_F(LayerDrawTest, SingularMatrixDrawsNothing) {
    renderer->Fill(0x01020304);
    auto image = Image(2, 2, ISurface::BITS_32);
    image->Fill(0xFFFFFFFF);
    Draw(*image, CMatrix2D(1, 1, 0, 1, 1, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(renderer->GetPixel({x, y}), 0x01020304u);
    EXPECT_FALSE(cache.built);
}

TEST_F(LayerDrawTest, GreyImageIsDrawnAsOpaqueGrey) {
    auto image = Image(2, 1, ISurface::BITS_8);
    image->GetLine(0)[0] = 77;
    image->GetLine(0)[1] = 200;
    Draw(*image, CMatrix2D(1, 0, 1, 0, 1, 1));
    EXPECT_EQ(Get(*renderer, 1, 1), (Bytes{77, 77, 77, 255}));
    EXPECT_EQ(Get(*renderer, 2, 1), (Bytes{200, 200, 200, 255}));
    EXPECT_EQ(Get(*renderer, 0, 1), (Bytes{0, 0, 0, 0}));
}

TEST_F(LayerDrawTest, OpacityByteRoundsToNearest) {
    // Opaque white on black: alpha 255 copies, else the target becomes (alpha * 255) >> 8.
    struct {
        float opacity;
        int blue;
    } cases[] = {{1.0f, 255},
                 {0.9981f, 255},
                 {0.998f, (254 * 255) >> 8},
                 {0.997f, (254 * 255) >> 8},
                 {0.994f, (253 * 255) >> 8},
                 {0.5f, (128 * 255) >> 8},
                 {0.001f, 0}};
    auto image = Image(1, 1, ISurface::BITS_32);
    image->Fill(0xFFFFFFFF);
    for (const auto& c : cases) {
        renderer->ClearScreen();
        Draw(*image, CMatrix2D(), c.opacity);
        EXPECT_EQ(Blue(0, 0), c.blue) << c.opacity;
    }
}

TEST_F(LayerDrawTest, ClipSelectsTheSourceRegion) {
    auto image = Image(4, 4, ISurface::BITS_32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Put(*image, x, y, {10 * x + 50 * y + 1, 0, 0, 0});
    CLayerDrawInput in;
    in.image = image.get();
    in.world = CMatrix2D(1, 0, 1, 0, 1, 0);
    in.clip = TRect<float>::FromSize(1, 2, 2, 2);
    DrawLayerImage(*renderer, in, cache);
    EXPECT_EQ(Blue(0, 0), 0);
    EXPECT_EQ(Blue(1, 0), 111);
    EXPECT_EQ(Blue(2, 0), 121);
    EXPECT_EQ(Blue(1, 1), 161);
    EXPECT_EQ(Blue(3, 0), 0);
    EXPECT_EQ(Blue(1, 2), 0);

    // A clip reaching past the image reads transparent there instead of memory after the image.
    renderer->ClearScreen();
    cache.Reset();
    in.clip = TRect<float>::FromSize(3, 3, 3, 3);
    DrawLayerImage(*renderer, in, cache);
    EXPECT_EQ(Blue(1, 0), 181);
    EXPECT_EQ(Blue(2, 0), 0);
    EXPECT_EQ(Blue(1, 1), 0);
}

TEST_F(LayerDrawTest, RuleMaskValuesAndHardEdgeAtVagueZero) {
    auto image = Image(4, 1, ISurface::BITS_32);
    image->Fill(0xFFFFFFFF);
    auto rule = Image(4, 1, ISurface::BITS_8);
    const uint8_t levels[4] = {10, 50, 51, 200};
    for (int x = 0; x < 4; ++x)
        rule->GetLine(0)[x] = levels[x];
    CLayerDrawInput in;
    in.image = image.get();
    in.mask = rule.get();
    in.rulePosition = 50;

    in.ruleVague = 10;  // <= 40 shown; below 60 the ramp (60 - m) * 256 / 20; else hidden
    DrawLayerImage(*renderer, in, cache);
    ASSERT_TRUE(cache.ruleMask);
    const uint8_t* m = cache.ruleMask->GetLine(0);
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(m[1], 128);
    EXPECT_EQ(m[2], 115);
    EXPECT_EQ(m[3], 0);

    renderer->ClearScreen();
    in.ruleVague = 0;
    DrawLayerImage(*renderer, in, cache);
    m = cache.ruleMask->GetLine(0);
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(m[1], 255);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 0);
    // Alpha 255 * (255 + 1) >> 8 = 255 shows; 255 * 1 >> 8 = 0 is skipped.
    EXPECT_EQ(Blue(0, 0), 254);
    EXPECT_EQ(Blue(1, 0), 254);
    EXPECT_EQ(Blue(2, 0), 0);
    EXPECT_EQ(Blue(3, 0), 0);
}

TEST_F(LayerDrawTest, LayerMaskMultipliesAlpha) {
    auto image = Image(2, 1, ISurface::BITS_32_ALPHA);
    Put(*image, 0, 0, {255, 255, 255, 200});
    Put(*image, 1, 0, {255, 255, 255, 255});
    auto mask = Image(2, 1, ISurface::BITS_8);
    mask->GetLine(0)[0] = 127;
    mask->GetLine(0)[1] = 0;
    CLayerDrawInput in;
    in.image = image.get();
    in.mask = mask.get();
    DrawLayerImage(*renderer, in, cache);
    ASSERT_TRUE(cache.copy);
    EXPECT_EQ(Get(*cache.copy, 0, 0)[3], (200 * 128) >> 8);
    EXPECT_EQ(Get(*cache.copy, 1, 0)[3], 0);  // 255 * 1 >> 8
    EXPECT_EQ(Blue(0, 0), (100 * 255) >> 8);
    EXPECT_EQ(Blue(1, 0), 0);
}

TEST_F(LayerDrawTest, MaskedLayerTakesTheNearestPixelAndItsMaskAtAnyOffset) {
    // A 4 x 3 image whose blue is 10 * (x + 1) + 50 * y, with a mask that varies along x and y, put
    // at whole, fractional and negative offsets, partly off the 6 x 5 target. Every target pixel
    // shows the image pixel holding its centre, its alpha scaled by that pixel's mask value.
    const float offsets[][2] = {{0, 0}, {-1.25f, 0.25f}, {2.75f, 1.25f}, {3.25f, -0.75f}, {-2.75f, 3.25f}};
    for (const int bits : {ISurface::BITS_32, ISurface::BITS_32_ALPHA}) {
        auto image = Image(4, 3, bits);
        auto mask = Image(4, 3, ISurface::BITS_8);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                // An opaque image's fourth byte is not its alpha: 7 must read as 255.
                Put(*image, x, y, {10 * (x + 1) + 50 * y, 0, 0, bits == ISurface::BITS_32 ? 7 : 200 - 40 * x});
                mask->GetLine(y)[x] = uint8_t(255 - 60 * x - 30 * y);
            }
        }
        for (const auto& o : offsets) {
            SCOPED_TRACE(::testing::Message() << "bits " << bits << " at " << o[0] << ", " << o[1]);
            renderer->ClearScreen();
            cache.Reset();
            CLayerDrawInput in;
            in.image = image.get();
            in.mask = mask.get();
            in.world = CMatrix2D(1, 0, o[0], 0, 1, o[1]);
            DrawLayerImage(*renderer, in, cache);
            for (int ty = 0; ty < 5; ++ty) {
                for (int tx = 0; tx < 6; ++tx) {
                    const int u = int(std::floor(tx - o[0] + 0.5f)), v = int(std::floor(ty - o[1] + 0.5f));
                    int expected = 0;
                    if (u >= 0 && u < 4 && v >= 0 && v < 3) {
                        const int alpha = bits == ISurface::BITS_32 ? 255 : 200 - 40 * u;
                        const int a = (alpha * (255 - 60 * u - 30 * v + 1)) >> 8;
                        expected = (a * (10 * (u + 1) + 50 * v)) >> 8;
                    }
                    EXPECT_EQ(Blue(tx, ty), expected) << "at target " << tx << ", " << ty;
                }
            }
        }
    }
}

TEST_F(LayerDrawTest, DrawModeOneReplacesTheTargetOnce) {
    renderer->Fill(0xFF112233);
    auto small = Image(2, 2, ISurface::BITS_32);
    small->Fill(0x80AABBCC);
    renderer->SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
    Draw(*small, CMatrix2D(1, 0, 1, 0, 1, 1));
    EXPECT_EQ(renderer->GetDrawMode(), IGraphicsRenderer::DRAW_BLEND);
    EXPECT_EQ(renderer->GetPixel({1, 1}), 0x80AABBCCu);  // copied with its fourth byte
    EXPECT_EQ(renderer->GetPixel({2, 2}), 0x80AABBCCu);
    EXPECT_EQ(renderer->GetPixel({0, 0}), 0u);  // the rest is cleared
    EXPECT_EQ(renderer->GetPixel({5, 4}), 0u);

    // The next layer blends normally.
    CLayerDrawCache other;
    auto white = Image(1, 1, ISurface::BITS_32);
    white->Fill(0xFFFFFFFF);
    CLayerDrawInput in;
    in.image = white.get();
    in.world = CMatrix2D(1, 0, 1, 0, 1, 1);
    in.opacity = 0.5f;
    DrawLayerImage(*renderer, in, other);
    EXPECT_EQ(Blue(1, 1), 0xCC + ((128 * (255 - 0xCC)) >> 8));

    // A layer covering the whole target replaces without clearing first.
    auto full = Image(6, 5, ISurface::BITS_32);
    full->Fill(0x01020304);
    CLayerDrawCache third;
    CLayerDrawInput whole;
    whole.image = full.get();
    renderer->SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
    DrawLayerImage(*renderer, whole, third);
    EXPECT_EQ(renderer->GetPixel({0, 0}), 0x01020304u);
}

TEST_F(LayerDrawTest, CopyIsCachedUntilTheLayerChanges) {
    auto image = Image(2, 2, ISurface::BITS_32_ALPHA);
    image->Fill(0xFF000010);
    CLayerDrawInput in;
    in.image = image.get();
    CMatrix2D world;
    world.Scale(2, 2);
    in.world = world;
    DrawLayerImage(*renderer, in, cache);
    ASSERT_TRUE(cache.copy);
    EXPECT_EQ(Get(*cache.copy, 1, 1)[0], 0x10);
    image->Fill(0xFF000020);
    DrawLayerImage(*renderer, in, cache);
    EXPECT_EQ(Get(*cache.copy, 1, 1)[0], 0x10);  // unchanged layer, same matrix: the old copy
    in.changed = true;
    DrawLayerImage(*renderer, in, cache);
    EXPECT_EQ(Get(*cache.copy, 1, 1)[0], 0x20);
}

TEST_F(LayerDrawTest, ZeroScaleAndMissingImageDrawNothing) {
    auto image = Image(2, 2, ISurface::BITS_32);
    image->Fill(0xFFFFFFFF);
    CLayerDrawInput in;
    in.image = image.get();
    in.xScale = 0;
    DrawLayerImage(*renderer, in, cache);
    in.xScale = 1;
    in.image = nullptr;
    DrawLayerImage(*renderer, in, cache);
    CSurface empty;
    in.image = &empty;
    DrawLayerImage(*renderer, in, cache);
    EXPECT_EQ(renderer->GetPixel({0, 0}), 0u);
}

TEST_F(LayerDrawTest, RotatedAndScaledLayerPicture) {
    CHeadlessWindow big(40, 32);
    auto r = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(r->Initialize(&big));
    r->Fill(0xFF203040);
    auto image = Image(16, 12, ISurface::BITS_32_ALPHA);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            Put(*image, x, y, {x * 16, y * 20, 255 - x * 8, x < 2 ? 128 : 255});
    CMatrix2D world;
    world.Translate(20, 16);
    world.Rotate(30);
    world.Scale(1.5f, 1.25f);
    world.Translate(-8, -6);
    CLayerDrawInput in;
    in.image = image.get();
    in.world = world;
    in.opacity = 0.9f;
    DrawLayerImage(*r, in, cache);
    EXPECT_TRUE(test::MatchesPicture(*r, "tests/render/software/pictures/rotated_layer.png"));
}

}  // namespace
}  // namespace solvane
