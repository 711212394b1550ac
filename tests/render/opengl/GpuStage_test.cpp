// The OpenGL renderer in its surroundings: the stage's choice and fallback, the layer-tree picture
// of the software renderer drawn on the GPU, and a whole headless run with --renderer opengl.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "display/SolvaneLayer.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"
#include "render/opengl/GpuTestSupport.h"
#include "stage/Stage.h"
#include "support/PictureTree.h"
#include "support/RunProgram.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;

// Probes for OpenGL with a throwaway 8 x 8 headless window and renderer, both released on return;
// `why` receives the renderer's error when no context can be made.
bool HaveGl(std::string& why) {
    CHeadlessWindow probe(8, 8);
    return test::MakeGpuRenderer(probe, why) != nullptr;
}

// Reads the whole file into a string; a file that cannot be opened yields an empty string, which
// LoadPng treats as failure.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns true on failure, like Create and Write here: an empty or unreadable file fails before
// any decoding, otherwise the result of LoadFromMemory is passed on.
[[nodiscard]] bool LoadPng(const fs::path& path, CSurface& out) {
    const std::string bytes = ReadBytes(path);
    CPng png;
    return bytes.empty() ||
           png.LoadFromMemory(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(GpuStageTest, ChoosesOpenGlOrFallsBackToSoftware) {
    std::string why;
    const bool gl = HaveGl(why);
    // Without OpenGL the cases below check the fallback; CI wants both sides checked.
    if (!gl && test::GlRequired())
        ADD_FAILURE() << "no OpenGL 3.3 core context although SOLVANE_REQUIRE_GL is set: " << why;
    // One row per way the stage can be asked: whether the GPU is tried, which video driver it
    // gets, and whether software is forced, with the expected choice and whether a GPU failure
    // message is expected.
    struct {
        const char* name;
        bool tryGpu;
        const char* driver;
        bool forceSoftware;
        bool expectSoftware;
        bool expectFailure;
    } cases[] = {
        {"not asked", false, "offscreen", false, true, false},
        {"asked, off screen", true, "offscreen", false, !gl, !gl},
        {"asked, no GL driver", true, "dummy", false, true, true},
        {"asked but forced to software", true, "offscreen", true, true, false},
    };
    // A fresh window, stage and tween registry per case, so no renderer or context carries over
    // from the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInputBase input;
        CTweenRegistry tweens;
        CHeadlessWindow window(80, 60);
        CStage stage;
        CStage::COptions options;
        options.tryGpu = c.tryGpu;
        options.gpuVideoDriver = c.driver;
        options.forceSoftware = c.forceSoftware;
        CRendererChoice choice;
        // InitStage returns false on success; `choice` records which renderer was picked and why
        // the GPU was not.
        ASSERT_FALSE(test::InitStage(stage, window, options, tweens, &input, nullptr, &choice));
        EXPECT_EQ(choice.software, c.expectSoftware);
        // A failure message is present exactly when the GPU was tried and failed: always for the
        // dummy driver, only without GL for the offscreen one, never when software is forced.
        EXPECT_EQ(choice.gpuFailure.empty(), !c.expectFailure) << choice.gpuFailure;
        // The OpenGL name is checked only as a prefix, since rfind(..., 0) == 0 holds only when
        // the name starts with "OpenGL (".
        if (c.expectSoftware)
            EXPECT_EQ(choice.name, "software");
        else
            EXPECT_EQ(choice.name.rfind("OpenGL (", 0), 0u) << choice.name;
        // Either way the stage draws and captures a frame of the window's size.
        stage.Draw();
        CSurface shot;
        ASSERT_FALSE(stage.CaptureLogicalScreen(shot));
        EXPECT_EQ(shot.GetWidth(), 80);
    }
}

// The layer tree of the software picture test (alpha, every blend mode, a turned and scaled layer,
// a mask, a rule and a layer half-way through a move), drawn on the GPU against the software
// reference picture.
class GpuPictureTest : public ::testing::Test {
protected:
    static constexpr int W = 160;
    static constexpr int H = 96;

    // Writes pixels straight into the rows of a memory surface: one byte per pixel for BITS_8,
    // else the 32-bit value copied as-is, so on a little-endian host its bytes land B, G, R, A.
    template <typename F>
    static void Paint(CSurface& s, int w, int h, int bits, F colour) {
        ASSERT_FALSE(s.Create(w, h, bits, 0));
        for (int y = 0; y < h; ++y) {
            uint8_t* row = s.GetLine(y);
            for (int x = 0; x < w; ++x) {
                const uint32_t c = colour(x, y);
                if (bits == ISurface::BITS_8)
                    row[x] = uint8_t(c);
                else
                    std::memcpy(row + 4 * x, &c, 4);
            }
        }
    }

    // Skips before the directory is made, which is why TearDown checks m_dir. The four images are
    // written as PNG so the surface manager loads them like any game image.
    void SetUp() override {
        std::string why;
        auto renderer = test::MakeGpuRenderer(m_window, why);
        if (!renderer) SOLVANE_WITHOUT_GL(why);
        // The process id keeps test processes running at once from sharing one directory.
        m_dir = fs::temp_directory_path() / ("solvane-gpu-picture-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        CPng png;
        CSurface s;
        Paint(s, W, H, ISurface::BITS_32, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | 0x40;
        });
        ASSERT_FALSE(png.Write(s, (m_dir / "back.png").string()));
        // A ball of radius 24 whose alpha falls with the squared distance d: 255 at the centre,
        // 128 at d = 288, 0 from d = 576 outward.
        Paint(s, 48, 48, ISurface::BITS_32_ALPHA, [](int x, int y) {
            const int d = (x - 24) * (x - 24) + (y - 24) * (y - 24);
            const uint32_t a = d >= 576 ? 0 : uint32_t(255 - d * 255 / 576);
            return a << 24 | 0xF0A020u;
        });
        ASSERT_FALSE(png.Write(s, (m_dir / "ball.png").string()));
        Paint(s, 24, 24, ISurface::BITS_32,
              [](int x, int y) { return ((x / 6 + y / 6) % 2) ? 0xFFFF00FFu : 0xFF30C060u; });
        ASSERT_FALSE(png.Write(s, (m_dir / "checker.png").string()));
        // A diagonal grey ramp: x + y runs from 0 to 94, giving 0 at the top left and 255 at the
        // bottom right.
        Paint(s, 48, 48, ISurface::BITS_8, [](int x, int y) { return uint32_t((x + y) * 255 / 94); });
        ASSERT_FALSE(png.Write(s, (m_dir / "rule.png").string()));
        m_renderer = renderer;
        // The surface manager loads images through the standard loaders onto the GPU renderer, so
        // the layers' surfaces are GPU surfaces.
        m_surfaces = std::make_shared<CSurfaceManager>(m_renderer, CImageLoaders::CreateStandard(nullptr), 0);
        m_root = std::make_shared<CSolvaneLayer>(test::MakeContext(m_renderer), m_surfaces);
    }
    // Releases the layer tree before removing the image directory.
    void TearDown() override {
        m_root.reset();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    // A surface layer with the named image at (x, y), inserted at `path`.
    std::shared_ptr<CSolvaneLayer> Add(const std::string& path, const std::string& file, float x, float y) {
        return test::AddPictureLayer(m_surfaces, *m_root, m_dir, path, file, x, y);
    }

    fs::path m_dir;
    // Declared before m_renderer, which SetUp binds to this window.
    CHeadlessWindow m_window{W, H};
    RendererPtr m_renderer;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    std::shared_ptr<CSolvaneLayer> m_root;
};

TEST_F(GpuPictureTest, LayerTreeMatchesTheSoftwareReference) {
    test::AddPictureTree(m_surfaces, *m_root, m_dir);
    Add("6", "checker.png", 50, 72);  // where the software test's tween puts it half-way

    // Commit applies the pending children before Update and Draw walk the tree.
    m_root->Commit();
    const CMatrix2D identity;
    m_renderer->BeginScene();
    m_renderer->ClearScreen();
    m_root->Update(identity, 1);
    m_root->Draw(identity, 1);
    m_renderer->EndScene();
    CSurface frame;
    m_renderer->CaptureScreen(frame);

    CSurface reference;
    // The same reference picture the software renderer is tested against, so GPU and software are
    // held to one image within 2.
    ASSERT_FALSE(LoadPng(fs::path(SOLVANE_SOURCE_DIR) / "tests/render/pictures/layer_tree.png", reference));
    EXPECT_TRUE(test::NearlyEqual(frame, reference, 2));
}

// Transitions on the GPU: the old picture (a colour layer and a sprite) is captured into the
// transition surface, which the first transition makes in the middle of its frame, and is faded or
// wiped away as in software.
TEST(GpuStageTest, TransitionsLookLikeSoftwareHalfWay) {
    std::string why;
    if (!HaveGl(why)) SOLVANE_WITHOUT_GL(why);
    // The rule below is x * 8, so across 32 columns it climbs from 0 to 248 in steps of 8.
    constexpr int W = 32, H = 16;
    const fs::path dir = fs::temp_directory_path() / ("solvane-gpu-transition-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    CSurface rule;
    ASSERT_FALSE(rule.Create(W, H, ISurface::BITS_8, 0));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rule.GetLine(y)[x] = uint8_t(x * 8);
    ASSERT_FALSE(CPng().Write(rule, (dir / "rule.png").string()));
    for (const bool wipe : {false, true}) {
        SCOPED_TRACE(wipe ? "rule" : "cross-fade");
        CSurface frames[2];
        // Run 0 uses the software renderer, run 1 the GPU; the offscreen driver lets the GPU run
        // without a screen.
        for (int i = 0; i < 2; ++i) {
            CTweenRegistry tweens;
            CHeadlessWindow window(W, H);
            CStage stage;
            CStage::COptions options;
            options.width = W;
            options.height = H;
            options.tryGpu = i == 1;
            options.gpuVideoDriver = "offscreen";
            CRendererChoice choice;
            ASSERT_FALSE(test::InitStage(stage, window, options, tweens, nullptr, nullptr, &choice));
            ASSERT_EQ(choice.software, i == 0);
            IGraphicsRenderer& renderer = *stage.GetRenderer();
            // A solid-coloured surface layer of w x h at left x, top 0, wrapped as a surface kind
            // of layer-set node of the stage.
            const auto solid = [&](uint32_t colour, float x, int w, int h) {
                SurfacePtr image = renderer.CreateSurface();
                EXPECT_FALSE(image->Create(w, h, ISurface::BITS_32, 0));
                image->Fill(colour);
                LayerPtr layer = stage.GetContext()->CreateLayer();
                layer->SetImage(image);
                layer->SetLeft(x);
                return std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                       std::dynamic_pointer_cast<IDisplayObject>(layer),
                                                       stage.GetSurfaceManager());
            };
            // Old picture: a blue background with red 0x20 and a yellow square covering rows 0 to
            // 7 only, so row 12 sampled later shows the background alone.
            ASSERT_FALSE(stage.GetRoot()->SetChild("bg", solid(0xFF2040C0u, 0, W, H)));
            ASSERT_FALSE(stage.GetRoot()->SetChild("fg", solid(0xFFE0E020u, 4, 8, 8)));
            stage.GetRoot()->Commit();
            stage.Draw();
            // New background with red 0xC0; the transition then runs from the drawn old picture to
            // this one.
            ASSERT_FALSE(stage.GetRoot()->SetChild("bg", solid(0xFFC03010u, 0, W, H)));
            // No transition has begun yet, so the transition surface is still empty; after the
            // first transition frame it has the logical width.
            EXPECT_EQ(stage.GetTransitionSurface()->GetWidth(), 0);
            std::string message;
            if (wipe)
                ASSERT_NE(stage.BeginRuleTransition((dir / "rule.png").string(), 16, 1000, message), 0)
                    << message;
            else
                ASSERT_NE(stage.BeginCrossFade(1000), 0);
            // The first update starts the tweens at time 0; 500 of the 1000 ms then puts them
            // half-way.
            tweens.UpdateAll(0);
            tweens.UpdateAll(500);
            stage.Update();
            stage.Draw();
            EXPECT_EQ(stage.GetTransitionSurface()->GetWidth(), W);
            ASSERT_FALSE(stage.CaptureLogicalScreen(frames[i]));
        }
        // Half-way indeed: the fade mixes old and new, the wipe has reached the middle.
        const auto red = [&](int x) { return int((frames[0].GetPixel({x, 12}) >> 16) & 0xFF); };
        // In the wipe, column 2 (rule 16) has already turned to the new red 0xC0 while column 30
        // (rule 240) still shows the old 0x20; the fade mixes both to about 0x70.
        if (wipe) {
            EXPECT_NEAR(red(2), 0xC0, 2);
            EXPECT_EQ(red(30), 0x20);
        } else {
            EXPECT_NEAR(red(20), (0x20 + 0xC0) / 2, 3);
        }
        // The GPU frame against the software frame of the same half-way state.
        EXPECT_TRUE(test::NearlyEqual(frames[1], frames[0], 2));
    }
    fs::remove_all(dir);
}

TEST(GpuHeadlessRunTest, DemoOnOpenGlLooksLikeSoftware) {
    std::string why;
    if (!HaveGl(why)) SOLVANE_WITHOUT_GL(why);
    const fs::path demo = fs::path(SOLVANE_SOURCE_DIR) / "games/demo";
    const fs::path out = fs::temp_directory_path() / ("solvane-gpu-run-" + std::to_string(::getpid()));
    fs::create_directories(out);
    CSurface shots[2];
    const char* renderers[2] = {"software", "opengl"};
    for (int i = 0; i < 2; ++i) {
        const fs::path shot = out / (std::string(renderers[i]) + ".png");
        // Both runs replay the same recorded input over 900 frames; separate save directories keep
        // the two runs from seeing each other's saves.
        const auto result =
            test::RunProgram(test::BuiltProgram("solvane"),
                             {"--headless", "--renderer", renderers[i], "--frames", "900", "--log-level", "3",
                              "--save-dir", (out / renderers[i]).string(), "--input",
                              (demo / "demo.input").string(), "--screenshot", shot.string(), demo.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The log line proves the opengl run really used the GPU instead of falling back to
        // software.
        const std::string said = i == 0 ? "renderer: software" : "renderer: OpenGL (";
        EXPECT_NE(result.err.find(said), std::string::npos) << result.err.substr(0, 400);
        ASSERT_FALSE(LoadPng(shot, shots[i])) << shot;
    }
    // Every pixel within 2, the scaled translucent sun and the turned star included.
    const test::TDifference d = test::Difference(shots[1], shots[0], 2);
    // Difference compares B, G and R only; on a mismatch the message gives how many pixels went
    // beyond 2.
    EXPECT_LE(d.worst, 2) << d.beyond << " of " << d.pixels << " pixels differ by more than 2";
    fs::remove_all(out);
}

}  // namespace
}  // namespace solvane
