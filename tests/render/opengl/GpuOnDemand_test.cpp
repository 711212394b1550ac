// Work the GPU renderer leaves until a picture needs it: the layer programs and the effect's passes
// are compiled when first drawn with, and a layer of one colour is drawn without its pixels ever
// being written or uploaded, while every picture stays the software renderer's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/SurfaceLayer.h"
#include "platform/Window.h"
#include "render/opengl/GlDevice.h"
#include "render/opengl/GpuEffect.h"
#include "render/opengl/GpuRenderer.h"
#include "render/opengl/GpuSurface.h"
#include "render/opengl/GpuTestSupport.h"
#include "render/software/SoftwareRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr int W = 64;
constexpr int H = 48;

using D = IDisplayObject;
using test::Paint;
using test::Ramp;
using test::Sprite;

uint32_t Background(int x, int y) {
    return 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | 0x60;
}

class GpuOnDemandTest : public test::CGpuAndSoftwareTest {
protected:
    GpuOnDemandTest() : CGpuAndSoftwareTest(W, H) {}
    void SetUp() override {
        CGpuAndSoftwareTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_gpu->GetDevice()->SetReporter([this](const std::string& m) { m_reports.push_back(m); });
    }

    // Draws `layers` over a cleared frame of `renderer` and returns the captured frame.
    static std::shared_ptr<CSurface> Frame(IGraphicsRenderer& renderer, const std::vector<LayerPtr>& layers) {
        renderer.BeginScene();
        renderer.ClearScreen();
        for (const LayerPtr& layer : layers)
            layer->Draw(CMatrix2D(), 1);
        renderer.EndScene();
        auto frame = std::make_shared<CSurface>();
        renderer.CaptureScreen(*frame);
        return frame;
    }

    std::vector<std::string> m_reports;
};

TEST_F(GpuOnDemandTest, ProgramsAreCompiledWhenFirstDrawnWith) {
    CGlDevice& device = *m_gpu->GetDevice();
    CGpuEffect& effect = *m_gpu->GetEffect();
    const auto compiledPasses = [&] {
        std::vector<int> passes;
        for (int i = 0; i < CGpuEffect::PASS_COUNT; ++i)
            if (effect.IsCompiled(i)) passes.push_back(i);
        return passes;
    };
    // A renderer that has drawn nothing has compiled nothing, though its effect is in use.
    EXPECT_FALSE(device.HasProgram(true));
    EXPECT_FALSE(device.HasProgram(false));
    EXPECT_TRUE(effect.InUse());
    EXPECT_EQ(m_gpu->GetEffectSource(), CGpuEffect::BuiltInSource());
    EXPECT_TRUE(compiledPasses().empty());

    LayerPtr plain = test::NewLayer(*m_gpu);
    plain->SetImage(Paint(*m_gpu, W, H, ISurface::BITS_32, Background));
    (void)Frame(*m_gpu, {plain});
    EXPECT_TRUE(device.HasProgram(true));
    EXPECT_FALSE(device.HasProgram(false));

    LayerPtr turned = test::NewLayer(*m_gpu);
    turned->SetImage(
        Paint(*m_gpu, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) { return Sprite(x, y); }));
    turned->SetRotate(30);
    (void)Frame(*m_gpu, {plain, turned});
    EXPECT_TRUE(device.HasProgram(false));
    EXPECT_TRUE(compiledPasses().empty());

    // Composing an added layer into a target with alpha needs that one pass.
    SurfacePtr target = m_gpu->CreateSurface();
    ASSERT_FALSE(target->Create(32, 24, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
    LayerPtr added = test::NewLayer(*m_gpu);
    added->SetImage(
        Paint(*m_gpu, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) { return Sprite(x, y); }));
    added->SetLayerMode(D::MODE_ADD);
    m_gpu->SetRenderTarget(target);
    added->Draw(CMatrix2D(), 1);
    m_gpu->SetRenderTarget(nullptr);
    EXPECT_EQ(compiledPasses(), std::vector<int>{CGpuEffect::PassFor(D::MODE_ADD, false)});
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// A pass that does not compile when it is first needed drops the effect: the layer that needed it,
// and every one after it, is composed in software on the target's read-back pixels instead.
TEST_F(GpuOnDemandTest, APassThatDoesNotCompileLeavesTheLayerToSoftware) {
    m_gpu->GetEffect()->Defer("out vec4 c;\nvoid main() { c = undefinedThing; }\n");
    IGraphicsRenderer* renderers[2] = {m_gpu.get(), m_soft.get()};
    SurfacePtr targets[2];
    for (int i = 0; i < 2; ++i) {
        IGraphicsRenderer& r = *renderers[i];
        targets[i] = r.CreateSurface();
        ASSERT_FALSE(targets[i]->Create(W, H, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
        targets[i]->Fill(0x80406080u);
        LayerPtr layer = test::NewLayer(r);
        layer->SetImage(Paint(r, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) { return Sprite(x, y); }));
        layer->SetLeft(5);
        layer->SetTop(3);
        layer->SetAlpha(0.7f);
        r.SetRenderTarget(targets[i]);
        layer->Draw(CMatrix2D(), 1);
        layer->SetLeft(30);
        layer->Draw(CMatrix2D(), 1);
        r.SetRenderTarget(nullptr);
    }
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].find("undefinedThing"), std::string::npos) << m_reports[0];
    EXPECT_FALSE(m_gpu->GetEffect()->InUse());
    EXPECT_EQ(m_gpu->GetEffectSource(), "");
    EXPECT_TRUE(test::NearlyEqual(*targets[0], *targets[1], 0));
}

// A filled surface is one colour until a row is handed out for writing; whoever reads it sees the
// fill, and a row written after it keeps its edit.
TEST_F(GpuOnDemandTest, AFillIsSeenByEveryReader) {
    auto surface = std::dynamic_pointer_cast<CGpuSurface>(m_gpu->CreateSurface());
    ASSERT_TRUE(surface);
    ASSERT_FALSE(surface->Create(5, 3, ISurface::BITS_32, 0));
    uint32_t value = 0;
    EXPECT_FALSE(surface->IsUniform(value));
    surface->Fill(0xFF336699u);
    ASSERT_TRUE(surface->IsUniform(value));
    EXPECT_EQ(value, 0xFF336699u);
    EXPECT_EQ(surface->GetPixel({4, 2}), 0xFF336699u);
    const uint8_t* read = surface->ReadLine(1);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::memcmp(read + 8, "\x99\x66\x33\xFF", 4), 0);
    EXPECT_TRUE(surface->IsUniform(value));  // reading leaves it one colour

    std::memcpy(surface->GetLine(1) + 4, "\x00\x00\xFF\xFF", 4);
    EXPECT_FALSE(surface->IsUniform(value));
    EXPECT_EQ(surface->GetPixel({1, 1}), 0xFFFF0000u);
    EXPECT_EQ(surface->GetPixel({2, 1}), 0xFF336699u);
    surface->Clear();
    EXPECT_TRUE(surface->IsUniform(value));
    EXPECT_EQ(surface->GetPixel({1, 1}), 0u);
    ASSERT_FALSE(surface->Create(2, 2, ISurface::BITS_8, 0));  // a new surface starts cleared
    EXPECT_FALSE(surface->IsUniform(value));
    EXPECT_EQ(surface->GetPixel({1, 1}), 0u);
}

struct TFillCase {
    const char* name;
    int bits = ISurface::BITS_32;
    uint32_t colour = 0xFF336699u;
    float x = 10, y = 6;
    float alpha = 1;
    float scale = 1;
    bool clip = false;
    int edit = 0;             // 1: one pixel written after the fill; 2: then filled again
    bool masked = false;      // with a mask that is itself only filled
    bool intoTarget = false;  // drawn into a render target with draw mode 1
};

// The colour layer sits between two sprites that overlap it, so that a fill drawn out of order
// with the quads around it shows.
TEST_F(GpuOnDemandTest, OneColourLayersMatchSoftware) {
    const int A = ISurface::BITS_32_ALPHA;
    const TFillCase cases[] = {
        {"opaque"},
        {"partly off screen, top left", ISurface::BITS_32, 0xFF20C040u, -12, -9},
        {"partly off screen, bottom right", ISurface::BITS_32, 0x00C02040u, 50, 40},
        {"entirely off screen", ISurface::BITS_32, 0xFFFFFFFFu, 70, 10},
        {"at 0.6", ISurface::BITS_32, 0xFF336699u, 10, 6, 0.6f},
        {"with alpha of its own", A, 0x80336699u},
        {"with full alpha", A, 0xFF336699u},
        {"scaled", ISurface::BITS_32, 0xFF336699u, 10, 6, 1, 1.5f},
        {"clipped", ISurface::BITS_32, 0xFF336699u, 10, 6, 1, 1, true},
        {"edited after the fill", ISurface::BITS_32, 0xFF336699u, 10, 6, 1, 1, false, 1},
        {"filled again after an edit", ISurface::BITS_32, 0xFF336699u, 10, 6, 1, 1, false, 2},
        {"masked by a filled mask", ISurface::BITS_32, 0xFF336699u, 10, 6, 1, 1, false, 0, true},
        {"into a target, draw mode 1", ISurface::BITS_32, 0xFF336699u, 4, 3, 1, 1, false, 0, false, true},
    };
    for (const TFillCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CSurface> frames[2];
        IGraphicsRenderer* renderers[2] = {m_gpu.get(), m_soft.get()};
        for (int i = 0; i < 2; ++i) {
            IGraphicsRenderer& r = *renderers[i];
            LayerPtr back = test::NewLayer(r), below = test::NewLayer(r), above = test::NewLayer(r);
            back->SetImage(Paint(r, W, H, ISurface::BITS_32, Background));
            const SurfacePtr sprite = Paint(r, 24, 20, A, [](int x, int y) { return Sprite(x, y); });
            below->SetImage(sprite);
            above->SetImage(sprite);
            below->SetLeft(2);
            below->SetTop(2);
            above->SetLeft(26);
            above->SetTop(20);
            SurfacePtr image = r.CreateSurface();
            ASSERT_FALSE(image->Create(30, 22, c.bits, 0));
            image->Fill(c.colour);
            if (c.edit) std::memcpy(image->GetLine(5) + 12, "\x10\x20\x30\xFF", 4);
            if (c.edit == 2) image->Fill(c.colour ^ 0x00FFFFFFu);
            LayerPtr colour = test::NewLayer(r);
            colour->SetImage(image);
            colour->SetLeft(c.x);
            colour->SetTop(c.y);
            colour->SetAlpha(c.alpha);
            colour->SetXScale(c.scale);
            colour->SetYScale(c.scale);
            if (c.clip) colour->SetClip(TRect<float>::FromSize(3, 2, 15, 12));
            if (c.masked) {
                SurfacePtr mask = r.CreateSurface();
                ASSERT_FALSE(mask->Create(30, 22, ISurface::BITS_8, 0));
                mask->Fill(0x80);
                colour->SetMask(mask);
            }
            if (!c.intoTarget) {
                frames[i] = Frame(r, {back, below, colour, above});
                continue;
            }
            SurfacePtr target = r.CreateSurface();
            ASSERT_FALSE(target->Create(40, 30, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET));
            target->Fill(0xFF808080u);
            r.SetRenderTarget(target);
            below->Draw(CMatrix2D(), 1);
            r.SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
            colour->Draw(CMatrix2D(), 1);
            above->Draw(CMatrix2D(), 1);
            r.SetRenderTarget(nullptr);
            LayerPtr shown = test::NewLayer(r);
            shown->SetImage(target);
            frames[i] = Frame(r, {back, shown});
        }
        EXPECT_TRUE(test::NearlyEqual(*frames[0], *frames[1], 2));
    }
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
}  // namespace solvane
