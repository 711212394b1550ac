// The OpenGL renderer against the software renderer: the same layers drawn by both must match
// within ±2 per channel, turned and scaled layers up to their edges included, plus
// what only the GPU path has: render targets, read-back order, lazy uploads and colour keys that
// leave the image alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "display/SurfaceLayer.h"
#include "platform/Window.h"
#include "render/opengl/GlDevice.h"
#include "render/opengl/GpuLayer.h"
#include "render/opengl/GpuRenderer.h"
#include "render/opengl/GpuTestSupport.h"
#include "render/software/SoftwareRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr int W = 64;
constexpr int H = 48;

using test::Paint;
using test::Ramp;
using test::Sprite;

uint32_t Background(int x, int y) {
    return 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | 0x60;
}

// One layer over a background, as both renderers draw it.
struct TCase {
    const char* name;
    int bits = ISurface::BITS_32_ALPHA;
    int mode = IDisplayObject::MODE_NORMAL;
    float alpha = 1;
    float x = 20, y = 14;
    float xScale = 1, yScale = 1, rotate = 0;
    bool reverseX = false;
    bool clip = false;
    int mask = 0;  // 0 none, 1 the mask as it is, 2 a rule (vague 16), 3 a hard rule (vague 0)
};

class GpuRendererTest : public test::CGpuAndSoftwareTest {
protected:
    GpuRendererTest() : CGpuAndSoftwareTest(W, H) {}

    // Draws the case on `renderer` and returns the captured frame.
    std::shared_ptr<CSurface> Frame(IGraphicsRenderer& renderer, const TCase& c) {
        auto back = test::NewLayer(renderer);
        back->SetImage(Paint(renderer, W, H, ISurface::BITS_32, Background));
        auto layer = test::NewLayer(renderer);
        layer->SetImage(Paint(renderer, 24, 20, c.bits, [&](int x, int y) { return Sprite(x, y, c.bits); }));
        if (c.mask) {
            layer->SetMask(Paint(renderer, 24, 20, ISurface::BITS_8, Ramp));
            if (c.mask >= 2) layer->SetRuleParams(c.mask == 2 ? 16 : 0, 128);
        }
        layer->SetLeft(c.x);
        layer->SetTop(c.y);
        layer->SetAlpha(c.alpha);
        layer->SetLayerMode(c.mode);
        layer->SetColorKey(0xFF00FF);
        layer->SetAnchorX(12);
        layer->SetAnchorY(10);
        layer->SetXScale(c.xScale);
        layer->SetYScale(c.yScale);
        layer->SetRotate(c.rotate);
        layer->SetReverseX(c.reverseX);
        if (c.clip) layer->SetClip(TRect<float>::FromSize(3, 2, 15, 12));
        const CMatrix2D identity;
        renderer.BeginScene();
        renderer.ClearScreen();
        back->Draw(identity, 1);
        layer->Draw(identity, 1);
        renderer.EndScene();
        auto frame = std::make_shared<CSurface>();
        renderer.CaptureScreen(*frame);
        return frame;
    }
};

TEST_F(GpuRendererTest, UntransformedLayersMatchSoftware) {
    using D = IDisplayObject;
    const int A = ISurface::BITS_32_ALPHA, O = ISurface::BITS_32;
    const TCase cases[] = {
        {"normal alpha", A},
        {"normal opaque", O},
        {"normal opaque 0.6", O, D::MODE_NORMAL, 0.6f},
        {"normal alpha 0.6", A, D::MODE_NORMAL, 0.6f},
        {"add alpha", A, D::MODE_ADD},
        {"add opaque 0.7", O, D::MODE_ADD, 0.7f},
        {"multiply alpha", A, D::MODE_MULTIPLY},
        {"multiply opaque 0.5", O, D::MODE_MULTIPLY, 0.5f},
        {"screen alpha", A, D::MODE_SCREEN},
        {"screen opaque 0.8", O, D::MODE_SCREEN, 0.8f},
        {"colour key opaque", O, D::MODE_COLORKEY},
        {"colour key 0.5", O, D::MODE_COLORKEY, 0.5f},
        {"partly off screen", A, D::MODE_NORMAL, 1, -7, 38},
        {"clip rectangle", A, D::MODE_NORMAL, 1, 20, 14, 1, 1, 0, false, true},
        {"mask", A, D::MODE_NORMAL, 1, 20, 14, 1, 1, 0, false, false, 1},
        {"rule", A, D::MODE_NORMAL, 1, 20, 14, 1, 1, 0, false, false, 2},
        {"hard rule", O, D::MODE_NORMAL, 1, 20, 14, 1, 1, 0, false, false, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto soft = Frame(*m_soft, c);
        auto gpu = Frame(*m_gpu, c);
        EXPECT_TRUE(test::NearlyEqual(*gpu, *soft, 2));
    }
}

// Both renderers step through the image in the same 16.16 positions and weigh the texels alike, so
// turned and scaled layers agree on every pixel, their edges too.
TEST_F(GpuRendererTest, TurnedAndScaledLayersMatchSoftware) {
    using D = IDisplayObject;
    const int A = ISurface::BITS_32_ALPHA, O = ISurface::BITS_32;
    const TCase cases[] = {
        {"scaled 1.5", O, D::MODE_NORMAL, 1, 20, 14, 1.5f, 1.5f},
        // Positions at whole quarters of a texel, where weights jump between neighbouring steps.
        {"scaled 1.2, 0.8", A, D::MODE_NORMAL, 0.8f, 20, 14, 1.2f, 1.2f},
        {"turned 30 and scaled", A, D::MODE_NORMAL, 0.9f, 20, 14, 1.5f, 1.25f, 30},
        {"mirrored and turned 90", O, D::MODE_NORMAL, 1, 20, 14, 1, 1, 90, true},
        {"turned with a mask", A, D::MODE_NORMAL, 1, 20, 14, 1, 1, 45, false, false, 1},
        {"shrunk with a clip", A, D::MODE_ADD, 1, 20, 14, 0.75f, 0.5f, 0, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto soft = Frame(*m_soft, c);
        auto gpu = Frame(*m_gpu, c);
        EXPECT_TRUE(test::NearlyEqual(*gpu, *soft, 2));
    }
}

// Extreme placements from scripts: nothing may crash or draw garbage, and where the software
// renderer still draws something sensible the GPU draws the same.
TEST_F(GpuRendererTest, ExtremePlacementsDrawLikeSoftwareOrNotAtAll) {
    using D = IDisplayObject;
    const int A = ISurface::BITS_32_ALPHA;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        TCase c;
        bool covers;  // the layer shows at the centre of the screen
    } cases[] = {
        {{"magnified a million times", A, D::MODE_NORMAL, 1, 20, 14, 1e6f, 1e6f}, true},
        {{"turned and magnified", A, D::MODE_NORMAL, 1, 20, 14, 3e4f, 2e4f, 33}, true},
        {{"far off screen", A, D::MODE_NORMAL, 1, 1e30f, -1e30f}, false},
        {{"infinite position", A, D::MODE_NORMAL, 1, inf, 14}, false},
        {{"position not a number", A, D::MODE_NORMAL, 1, nan, nan}, false},
        {{"turned by not a number", A, D::MODE_NORMAL, 1, 20, 14, 1, 1, nan}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.c.name);
        auto soft = Frame(*m_soft, k.c);
        auto gpu = Frame(*m_gpu, k.c);
        EXPECT_TRUE(test::NearlyEqual(*gpu, *soft, 2));
        EXPECT_EQ((gpu->GetPixel({32, 24}) & 0xFFFFFF) != (Background(32, 24) & 0xFFFFFF), k.covers);
    }
    // Shrunk to nothing: positions step by more than the shader's integers hold, so the GPU leaves
    // the layer out, where software may still show a pixel of it.
    TCase tiny{"shrunk a millionfold", A, D::MODE_NORMAL, 1, 20, 14, 1e-6f, 1e-6f};
    auto frame = Frame(*m_gpu, tiny);
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            changed += (frame->GetPixel({x, y}) & 0xFFFFFF) != (Background(x, y) & 0xFFFFFF);
    EXPECT_LE(changed, 1);
}

TEST_F(GpuRendererTest, MirroredLayerTurnedByAQuarterStillDraws) {
    // Reversed in x and turned by 90 degrees, the quad winds the other way; nothing may cull it.
    TCase c{"mirrored", ISurface::BITS_32};
    c.reverseX = true;
    c.rotate = 90;
    auto frame = Frame(*m_gpu, c);
    const uint32_t centre = frame->GetPixel({32, 24});
    EXPECT_NE(centre & 0xFFFFFF, Background(32, 24) & 0xFFFFFF);
}

TEST_F(GpuRendererTest, CaptureReadsTopRowFirstInBgraOrder) {
    auto layer = test::MakeContext(m_gpu)->CreateLayer();
    layer->SetImage(Paint(*m_gpu, W, H, ISurface::BITS_32, [](int, int y) {
        return y == 0 ? 0xFF102030u : y == H - 1 ? 0xFF405060u : 0xFF000000u;
    }));
    m_gpu->BeginScene();
    layer->Draw(CMatrix2D(), 1);
    m_gpu->EndScene();
    CSurface frame;
    m_gpu->CaptureScreen(frame);
    ASSERT_EQ(frame.GetWidth(), W);
    ASSERT_EQ(frame.GetPixelBits(), ISurface::BITS_32);
    const uint8_t* top = frame.GetLine(0);
    EXPECT_EQ(top[0], 0x30);  // B
    EXPECT_EQ(top[1], 0x20);  // G
    EXPECT_EQ(top[2], 0x10);  // R
    EXPECT_EQ(frame.GetPixel({5, H - 1}) & 0xFFFFFF, 0x405060u);
}

TEST_F(GpuRendererTest, ColourKeyLeavesTheSharedImageUntouched) {
    SurfacePtr image = Paint(*m_gpu, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) {
        return x < 12 ? 0x80FF00FFu : 0xFF0000FFu | uint32_t(y) << 8;
    });
    std::vector<uint8_t> before(image->GetByteSize());
    for (int y = 0; y < 20; ++y)
        std::memcpy(&before[size_t(y) * 96], image->GetLine(y), 96);
    auto keyed = test::MakeContext(m_gpu)->CreateLayer();
    keyed->SetImage(image);
    keyed->SetLayerMode(IDisplayObject::MODE_COLORKEY);
    keyed->SetColorKey(0xFF00FF);
    auto plain = test::MakeContext(m_gpu)->CreateLayer();  // another user of the same image
    plain->SetImage(image);
    plain->SetTop(24);
    m_gpu->BeginScene();
    m_gpu->ClearScreen();
    keyed->Draw(CMatrix2D(), 1);
    plain->Draw(CMatrix2D(), 1);
    m_gpu->EndScene();
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(std::memcmp(&before[size_t(y) * 96], image->GetLine(y), 96), 0) << "row " << y;
    CSurface frame;
    m_gpu->CaptureScreen(frame);
    EXPECT_EQ(frame.GetPixel({3, 3}) & 0xFFFFFF, 0u);          // keyed away
    EXPECT_EQ(frame.GetPixel({15, 3}) & 0xFFFFFF, 0x0003FFu);  // kept, opaque
    // The plain layer still sees the magenta half, at its own alpha of 0x80.
    const uint32_t shared = frame.GetPixel({3, 27});
    EXPECT_NEAR(int((shared >> 16) & 0xFF), 0x80, 2);
    EXPECT_NEAR(int(shared & 0xFF), 0x80, 2);
}

TEST_F(GpuRendererTest, PixelEditsAreUploadedBeforeTheNextDraw) {
    SurfacePtr image = Paint(*m_gpu, 4, 4, ISurface::BITS_32, [](int, int) { return 0xFF0000FFu; });
    auto layer = test::MakeContext(m_gpu)->CreateLayer();
    layer->SetImage(image);
    CSurface frame;
    const auto draw = [&] {
        m_gpu->BeginScene();
        layer->Draw(CMatrix2D(), 1);
        m_gpu->EndScene();
        m_gpu->CaptureScreen(frame);
    };
    draw();
    EXPECT_EQ(frame.GetPixel({1, 1}) & 0xFFFFFF, 0x0000FFu);
    // Reading does not need the GPU; writing through GetLine is seen by the next draw.
    EXPECT_EQ(image->GetPixel({1, 1}), 0xFF0000FFu);
    image->Lock();
    std::memcpy(image->GetLine(1) + 4, "\x00\xFF\x00\xFF", 4);
    image->Unlock();
    image->Fill(0xFF00FF00u);  // and a fill of the whole surface too
    draw();
    EXPECT_EQ(frame.GetPixel({1, 1}) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(GpuRendererTest, DrawModeOneIntoARenderTargetClearsItFirst) {
    SurfacePtr target = m_gpu->CreateSurface();
    ASSERT_FALSE(target->Create(W, H, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(target->GetLine(0), nullptr);  // its pixels live on the GPU only
    target->Fill(0xFFFF0000u);
    auto small = test::MakeContext(m_gpu)->CreateLayer();
    small->SetImage(Paint(*m_gpu, 8, 8, ISurface::BITS_32_ALPHA, [](int, int) { return 0x800000FFu; }));
    small->SetLeft(4);
    small->SetTop(4);
    m_gpu->BeginScene();
    m_gpu->SetRenderTarget(target);
    m_gpu->SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
    small->Draw(CMatrix2D(), 1);
    EXPECT_EQ(m_gpu->GetDrawMode(), IGraphicsRenderer::DRAW_BLEND);
    m_gpu->SetRenderTarget(nullptr);
    m_gpu->ClearScreen();
    auto shown = test::MakeContext(m_gpu)->CreateLayer();
    shown->SetImage(target);
    shown->Draw(CMatrix2D(), 1);
    m_gpu->EndScene();
    CSurface frame;
    m_gpu->CaptureScreen(frame);
    EXPECT_EQ(frame.GetPixel({30, 30}) & 0xFFFFFF, 0u);  // the red fill is gone
    EXPECT_NEAR(int(frame.GetPixel({6, 6}) & 0xFF), 0x80, 1);
}

TEST_F(GpuRendererTest, TargetsWithAlphaAreDrawnInSoftware) {
    // Without an effect program an alpha render target is refused; the layer tree then makes a
    // memory surface, which layers draw into exactly as the software renderer does.
    EXPECT_TRUE(m_gpu->SetEffectSource(""));
    SurfacePtr refused = m_gpu->CreateSurface();
    EXPECT_TRUE(refused->Create(W, H, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
    const TCase c{"into memory", ISurface::BITS_32_ALPHA, IDisplayObject::MODE_NORMAL, 0.7f};
    std::shared_ptr<ISurface> results[2];
    IGraphicsRenderer* renderers[2] = {m_soft.get(), m_gpu.get()};
    for (int i = 0; i < 2; ++i) {
        IGraphicsRenderer& r = *renderers[i];
        SurfacePtr target = r.CreateSurface();
        ASSERT_FALSE(target->Create(W, H, ISurface::BITS_32_ALPHA, 0));
        auto layer = test::NewLayer(r);
        layer->SetImage(Paint(r, 24, 20, c.bits, [&](int x, int y) { return Sprite(x, y, c.bits); }));
        layer->SetLeft(5);
        layer->SetAlpha(c.alpha);
        r.SetRenderTarget(target);
        r.SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
        layer->Draw(CMatrix2D(), 1);
        r.SetRenderTarget(nullptr);
        results[i] = target;
    }
    EXPECT_TRUE(test::NearlyEqual(*results[1], *results[0], 0));
}

TEST(GpuProgramTest, CompileFailureCarriesTheCompilerMessage) {
    CHeadlessWindow window(8, 8);
    std::string why;
    auto gpu = test::MakeGpuRenderer(window, why);
    if (!gpu) SOLVANE_WITHOUT_GL(why);
    GLuint program = 0;
    std::string error;
    EXPECT_TRUE(CompileGlProgram("#version 330 core\nvoid main() { gl_Position = vec4(0); }\n",
                                 "#version 330 core\nout vec4 c;\nvoid main() { c = undefinedThing; }\n",
                                 program, error));
    EXPECT_EQ(program, 0u);
    EXPECT_NE(error.find("fragment shader does not compile"), std::string::npos) << error;
    EXPECT_NE(error.find("undefinedThing"), std::string::npos) << error;
}

TEST(GpuContextTest, ContextFailureIsExplained) {
    // The dummy video driver has no OpenGL at all.
    CHeadlessWindow window(8, 8);
    CGpuRenderer renderer("dummy");
    EXPECT_TRUE(renderer.Initialize(&window));
    EXPECT_FALSE(renderer.GetError().empty());
    CHeadlessWindow empty(0, 0);
    CGpuRenderer offscreen("offscreen");
    EXPECT_TRUE(offscreen.Initialize(&empty));
    EXPECT_NE(offscreen.GetError().find("client area"), std::string::npos);
}

}  // namespace
}  // namespace solvane
