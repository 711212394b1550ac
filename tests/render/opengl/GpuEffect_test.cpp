// Layers composed into render targets with alpha on the GPU (the effect), against the software
// renderer's picture; effect texts that are empty, broken or replaced; and render targets read
// back and written through Lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "display/LayerSet.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/opengl/GpuEffect.h"
#include "render/opengl/GpuRenderer.h"
#include "render/opengl/GpuTestSupport.h"
#include "render/software/SoftwareRenderer.h"
#include "stage/Stage.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

using test::Paint;
using test::Ramp;
using test::Sprite;

constexpr int W = 64;
constexpr int H = 48;

// The half-transparent destination: colour ramps whose alpha runs in bands of 128, 64, 255 and
// 0 (a transparent band carries no colour, as both renderers leave such pixels alone or clear them).
uint32_t Destination(int x, int y) {
    const uint32_t a = y < 8 ? 128 : y < 16 ? 64 : y < 24 ? 255 : 0;
    if (a == 0) return 0;
    return a << 24 | uint32_t(40 + x * 5) << 16 | uint32_t(200 - y * 6) << 8 | 0x90;
}

// How far the effect's picture may be from the software one: the built-in effect composes in
// the software kernels' integer steps, so their intermediate pictures agree but for a step where
// a float division lands on a whole number; the frame then blends that picture onto the screen.
constexpr int COMPOSED = 1;
constexpr int FRAME = 2;

struct TCase {
    const char* name;
    int mode = IDisplayObject::MODE_NORMAL;
    int mask = 0;  // 0 none, 1 the mask as it is, 2 a rule (vague 16)
    float alpha = 1;
    float rotate = 0;  // degrees about the sprite's centre, with a scale of 1.25 when turned
};

// The picture with each colour channel multiplied by its alpha: where little alpha is left, the
// straight colour of either renderer carries little meaning and no weight on screen.
std::shared_ptr<CSurface> Premultiplied(ISurface& picture) {
    auto out = std::make_shared<CSurface>();
    EXPECT_FALSE(out->Create(picture.GetWidth(), picture.GetHeight(), ISurface::BITS_32_ALPHA, 0));
    picture.Lock();
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const uint8_t* s = picture.GetLine(y);
        uint8_t* d = out->GetLine(y);
        if (!s || !d) break;
        for (int x = 0; x < picture.GetWidth() * 4; x += 4) {
            for (int c = 0; c < 3; ++c)
                d[x + c] = uint8_t((s[x + c] * s[x + 3] + 127) / 255);
            d[x + 3] = s[x + 3];
        }
    }
    picture.Unlock();
    return out;
}

// A container drawn through an intermediate target: the destination, then the sprite composed
// onto it with the case's mode, mask and opacity. The container sits over an opaque background.
class CScene {
public:
    CScene(const RendererPtr& renderer, const TCase& c)
        : m_renderer(renderer), m_root(test::MakeContext(renderer)) {
        m_group = std::make_shared<CLayerSet>(test::MakeContext(renderer));
        EXPECT_FALSE(m_root.SetChild("0", Surface(Paint(*renderer, W, H, ISurface::BITS_32, [](int x, int y) {
                                         return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5);
                                     }))));
        EXPECT_FALSE(m_root.SetChild("1", m_group));
        m_group->SetLeft(3);
        m_group->SetTop(5);
        EXPECT_FALSE(
            m_group->SetChild("0", Surface(Paint(*renderer, 40, 32, ISurface::BITS_32_ALPHA, Destination))));
        LayerPtr sprite = test::MakeContext(renderer)->CreateLayer();
        sprite->SetImage(
            Paint(*renderer, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) { return Sprite(x, y); }));
        if (c.mask) sprite->SetMask(Paint(*renderer, 24, 20, ISurface::BITS_8, Ramp));
        if (c.mask == 2) sprite->SetRuleParams(16, 128);
        sprite->SetLayerMode(c.mode);
        sprite->SetColorKey(0xFF00FF);
        sprite->SetAlpha(c.alpha);
        if (c.rotate != 0) {
            sprite->SetAnchorX(12);
            sprite->SetAnchorY(10);
            sprite->SetRotate(c.rotate);
            sprite->SetXScale(1.25f);
            sprite->SetYScale(1.25f);
        }
        auto top = Surface(nullptr, sprite);
        top->SetLeft(10);
        top->SetTop(6);
        EXPECT_FALSE(m_group->SetChild("1", top));
        m_group->SetIntermediateRender(true);
        m_root.Commit();
    }

    // Draws one frame and captures it.
    std::shared_ptr<CSurface> Frame() {
        const CMatrix2D identity;
        m_renderer->BeginScene();
        m_renderer->ClearScreen();
        m_root.Update(identity, 1);
        m_root.Draw(identity, 1);
        m_renderer->EndScene();
        auto frame = std::make_shared<CSurface>();
        m_renderer->CaptureScreen(*frame);
        return frame;
    }

    // The container's intermediate picture.
    SurfacePtr Intermediate() const { return m_group->GetImage(); }

private:
    std::shared_ptr<CLayerSet> Surface(const SurfacePtr& image, LayerPtr layer = nullptr) {
        if (!layer) {
            layer = test::MakeContext(m_renderer)->CreateLayer();
            layer->SetImage(image);
        }
        return std::make_shared<CLayerSet>(test::MakeContext(m_renderer), CLayerSet::KIND_SURFACE,
                                           std::dynamic_pointer_cast<IDisplayObject>(layer));
    }

    RendererPtr m_renderer;
    CLayerSet m_root;
    std::shared_ptr<CLayerSet> m_group;
};

class GpuEffectTest : public test::CGpuAndSoftwareTest {
protected:
    GpuEffectTest() : CGpuAndSoftwareTest(W, H) {}
    void SetUp() override {
        CGpuAndSoftwareTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_gpu->GetDevice()->SetReporter([this](const std::string& m) { m_reports.push_back(m); });
    }

    // Draws the case on both renderers and compares the intermediate pictures (with alpha) and
    // the frames.
    void ExpectSoftwarePicture(const TCase& c, bool effect) {
        SCOPED_TRACE(c.name);
        CScene gpu(m_gpu, c), soft(m_soft, c);
        const auto frame = gpu.Frame(), expected = soft.Frame();
        ASSERT_TRUE(gpu.Intermediate() && soft.Intermediate());
        // With the effect the intermediate picture is a render target, else a memory surface.
        EXPECT_EQ((gpu.Intermediate()->GetFlags() & ISurface::FLAG_RENDER_TARGET) != 0, effect);
        EXPECT_TRUE(test::NearlyEqual(*Premultiplied(*gpu.Intermediate()),
                                      *Premultiplied(*soft.Intermediate()), effect ? COMPOSED : 0));
        EXPECT_TRUE(test::NearlyEqual(*frame, *expected, FRAME));
    }

    std::vector<std::string> m_reports;
};

const TCase kCases[] = {
    {"normal", IDisplayObject::MODE_NORMAL},
    {"normal, mask", IDisplayObject::MODE_NORMAL, 1},
    {"normal, rule, 0.6", IDisplayObject::MODE_NORMAL, 2, 0.6f},
    {"add", IDisplayObject::MODE_ADD, 0, 1},
    {"add, mask, 0.8", IDisplayObject::MODE_ADD, 1, 0.8f},
    {"screen", IDisplayObject::MODE_SCREEN, 0, 1},
    {"screen, mask", IDisplayObject::MODE_SCREEN, 1, 1},
    {"screen, rule, 0.5", IDisplayObject::MODE_SCREEN, 2, 0.5f},
    {"multiply", IDisplayObject::MODE_MULTIPLY, 0, 1},
    {"multiply, mask, 0.7", IDisplayObject::MODE_MULTIPLY, 1, 0.7f},
    {"colour key", IDisplayObject::MODE_COLORKEY},
    {"colour key, 0.6", IDisplayObject::MODE_COLORKEY, 0, 0.6f},
    {"normal, turned", IDisplayObject::MODE_NORMAL, 0, 1, 30},
    {"screen, mask, 0.8, turned", IDisplayObject::MODE_SCREEN, 1, 0.8f, 30},
};

TEST_F(GpuEffectTest, ComposesLikeTheSoftwareRenderer) {
    ASSERT_EQ(m_gpu->GetEffectSource(), CGpuEffect::BuiltInSource());
    for (const TCase& c : kCases)
        ExpectSoftwarePicture(c, true);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(GpuEffectTest, WithoutAnEffectAlphaTargetsAreDrawnInSoftware) {
    EXPECT_TRUE(m_gpu->SetEffectSource(""));
    EXPECT_EQ(m_gpu->GetEffectSource(), "");
    for (const TCase& c : kCases)
        ExpectSoftwarePicture(c, false);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();  // no effect asked for, nothing to report
}

TEST_F(GpuEffectTest, NothingLeftWritesTransparentBlack) {
    // A transparent layer over a transparent pixel that still carries a colour: the composed
    // alpha is 0, and so is the colour written, without a division by zero.
    SurfacePtr target = m_gpu->CreateSurface();
    ASSERT_FALSE(target->Create(8, 8, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
    target->Fill(0x00FF8040);
    LayerPtr layer = test::MakeContext(m_gpu)->CreateLayer();
    layer->SetImage(Paint(*m_gpu, 4, 8, ISurface::BITS_32_ALPHA,
                          [](int x, int) { return x < 2 ? 0x0033CC99u : 0x80FFFFFFu; }));
    for (const int mode : {IDisplayObject::MODE_NORMAL, IDisplayObject::MODE_ADD, IDisplayObject::MODE_SCREEN,
                           IDisplayObject::MODE_MULTIPLY}) {
        SCOPED_TRACE(mode);
        layer->SetLayerMode(mode);
        target->Fill(0x00FF8040);
        m_gpu->SetRenderTarget(target);
        layer->Draw(CMatrix2D(), 1);
        m_gpu->SetRenderTarget(nullptr);
        EXPECT_EQ(target->GetPixel({0, 3}), 0u);
        EXPECT_EQ(target->GetPixel({1, 7}), 0u);
        // Beside it the layer shows at half alpha, and outside it the target is untouched.
        EXPECT_NEAR(int(target->GetPixel({3, 3}) >> 24), 128, 1);
        EXPECT_EQ(target->GetPixel({6, 3}), 0x00FF8040u);
    }
}

TEST_F(GpuEffectTest, EffectTextsDecideWhetherAlphaTargetsExist) {
    const std::string broken = "out vec4 c;\nvoid main() { c = undefinedThing; }\n";
    // Replaces every composed pixel by opaque red: proves that the given text is what composes.
    const std::string red =
        "uniform float opacity;\nout vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, opacity); }\n";
    struct {
        const char* name;
        const std::string* source;
        bool noEffect;
        const char* reported;  // part of the report, or null when nothing is reported
    } cases[] = {
        {"empty", nullptr, true, nullptr},
        {"broken", &broken, true, "undefinedThing"},
        {"replacement", &red, false, nullptr},
        {"built in", &CGpuEffect::BuiltInSource(), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_reports.clear();
        const std::string source = c.source ? *c.source : std::string();
        EXPECT_EQ(m_gpu->SetEffectSource(source), c.noEffect);
        EXPECT_EQ(m_gpu->GetEffectSource(), c.noEffect ? "" : source);
        SurfacePtr target = m_gpu->CreateSurface();
        EXPECT_EQ(target->Create(8, 8, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET), c.noEffect);
        if (c.reported) {
            ASSERT_EQ(m_reports.size(), 1u);
            EXPECT_NE(m_reports[0].find(c.reported), std::string::npos) << m_reports[0];
        } else {
            EXPECT_TRUE(m_reports.empty()) << m_reports.front();
        }
        if (c.source != &red) continue;
        LayerPtr layer = test::MakeContext(m_gpu)->CreateLayer();
        layer->SetImage(Paint(*m_gpu, 2, 2, ISurface::BITS_32_ALPHA, [](int, int) { return 0xFF00FF00u; }));
        target->Clear();
        m_gpu->SetRenderTarget(target);
        layer->Draw(CMatrix2D(), 1);
        m_gpu->SetRenderTarget(nullptr);
        EXPECT_EQ(target->GetPixel({1, 1}), 0xFFFF0000u);
        EXPECT_EQ(target->GetPixel({3, 3}), 0u);
    }
}

TEST_F(GpuEffectTest, TargetsThatOutliveTheirEffectAreDrawnInSoftware) {
    // A target made while the effect was in use stays a render target; drawing into it after the
    // effect was dropped goes through its read-back pixels.
    const TCase c{"normal, 0.7", IDisplayObject::MODE_NORMAL, 0, 0.7f};
    SurfacePtr targets[2];
    IGraphicsRenderer* renderers[2] = {m_gpu.get(), m_soft.get()};
    for (int i = 0; i < 2; ++i) {
        targets[i] = renderers[i]->CreateSurface();
        ASSERT_FALSE(targets[i]->Create(W, H, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
    }
    EXPECT_TRUE(m_gpu->SetEffectSource(""));
    for (int i = 0; i < 2; ++i) {
        IGraphicsRenderer& r = *renderers[i];
        LayerPtr back = test::NewLayer(r), layer = test::NewLayer(r);
        back->SetImage(Paint(r, W, H, ISurface::BITS_32_ALPHA, Destination));
        layer->SetImage(Paint(r, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) { return Sprite(x, y); }));
        layer->SetLeft(5);
        layer->SetTop(3);
        layer->SetAlpha(c.alpha);
        r.SetRenderTarget(targets[i]);
        r.SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
        back->Draw(CMatrix2D(), 1);
        layer->Draw(CMatrix2D(), 1);
        r.SetRenderTarget(nullptr);
    }
    EXPECT_TRUE(test::NearlyEqual(*targets[0], *targets[1], 0));
}

TEST_F(GpuEffectTest, EightBitTargetsKeepTheirValueInAlpha) {
    SurfacePtr target = m_gpu->CreateSurface();
    ASSERT_FALSE(target->Create(8, 4, ISurface::BITS_8, ISurface::FLAG_RENDER_TARGET));
    target->Fill(0x40);
    EXPECT_EQ(target->GetPixel({7, 3}), 0x40u);

    // Rows written while locked reach the GPU at Unlock.
    target->Lock();
    uint8_t* row = target->GetLine(1);
    ASSERT_NE(row, nullptr);
    row[2] = 0xC0;
    target->Unlock();
    EXPECT_EQ(target->GetLine(1), nullptr);  // unlocked, a render target has no rows
    EXPECT_EQ(target->GetPixel({2, 1}), 0xC0u);

    // A half-transparent layer over 0x40: 0.25 x 0.5 + 0.5 of full.
    LayerPtr layer = test::MakeContext(m_gpu)->CreateLayer();
    layer->SetImage(Paint(*m_gpu, 4, 4, ISurface::BITS_32_ALPHA, [](int, int) { return 0x80FFFFFFu; }));
    m_gpu->SetRenderTarget(target);
    layer->Draw(CMatrix2D(), 1);
    m_gpu->SetRenderTarget(nullptr);
    EXPECT_NEAR(int(target->GetPixel({0, 0})), 160, 1);
    EXPECT_EQ(target->GetPixel({5, 0}), 0x40u);
}

// ---- through the stage's settings ------------------------------------------------------------

class GpuEffectStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        CHeadlessWindow probe(8, 8);
        if (!test::MakeGpuRenderer(probe, why)) SOLVANE_WITHOUT_GL(why);
        m_dir = std::filesystem::temp_directory_path() / ("solvane-gpu-effect-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "broken.glsl") << "out vec4 c;\nvoid main() { c = undefinedThing; }\n";
    }
    void TearDown() override {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    std::filesystem::path m_dir;
};

TEST_F(GpuEffectStageTest, SettingsWithoutAUsableEffectGiveTheSamePicture) {
    const TCase c{"screen, mask, 0.8", IDisplayObject::MODE_SCREEN, 1, 0.8f};
    CHeadlessWindow window(W, H);
    auto soft = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(soft->Initialize(&window));
    const auto expected = CScene(soft, c).Frame();
    struct {
        const char* name;
        bool shader;
        std::string path;
        bool effect;
        const char* reported;
    } cases[] = {
        {"built in", true, "", true, nullptr},
        {"shader off", false, "", false, nullptr},
        {"broken shader file", true, (m_dir / "broken.glsl").string(), false, "undefinedThing"},
        {"missing shader file", true, (m_dir / "missing.glsl").string(), true, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CInputBase input;
        CTweenRegistry tweens;
        CStage stage;
        CStage::COptions options;
        options.tryGpu = true;
        options.shader = k.shader;
        options.shaderPath = k.path;
        // The failure is reported while the stage starts, before anyone could set a reporter.
        ::testing::internal::CaptureStderr();
        CRendererChoice choice;
        const bool failed = test::InitStage(stage, window, options, tweens, &input, nullptr, &choice);
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(failed);
        ASSERT_FALSE(choice.software);
        if (k.reported)
            EXPECT_NE(log.find(k.reported), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("effect"), std::string::npos) << log;
        EXPECT_EQ(stage.GetRenderer()->GetEffectSource().empty(), !k.effect);
        CScene scene(stage.GetRenderer(), c);
        EXPECT_TRUE(test::NearlyEqual(*scene.Frame(), *expected, FRAME));
        EXPECT_EQ((scene.Intermediate()->GetFlags() & ISurface::FLAG_RENDER_TARGET) != 0, k.effect);
    }
}

}  // namespace
}  // namespace solvane
