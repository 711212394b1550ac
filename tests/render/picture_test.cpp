// A whole picture: a small layer tree built from image files, drawn by the software renderer and
// compared with a reference PNG (alpha, every blend mode, a rotated and scaled layer, a masked
// layer, a rule mask and a tween half-way on a fake clock).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"
#include "render/software/SoftwareRenderer.h"
#include "support/PictureCompare.h"
#include "support/PictureTree.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;

constexpr int W = 160;
constexpr int H = 96;

// Pixels from a formula, so the fixtures need no binary files.
template <typename F>
void Paint(CSurface& s, int w, int h, int bits, F colour) {
    ASSERT_FALSE(s.Create(w, h, bits, 0));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s.GetLine(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            if (bits == ISurface::BITS_8) {
                row[x] = uint8_t(c);
            } else {
                row[4 * x] = uint8_t(c);
                row[4 * x + 1] = uint8_t(c >> 8);
                row[4 * x + 2] = uint8_t(c >> 16);
                row[4 * x + 3] = uint8_t(c >> 24);
            }
        }
    }
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("solvane-picture-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        CPng png;
        CSurface s;
        Paint(s, W, H, ISurface::BITS_32, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | 0x40;
        });
        ASSERT_FALSE(png.Write(s, (m_dir / "back.png").string()));
        Paint(s, 48, 48, ISurface::BITS_32_ALPHA, [](int x, int y) {
            const int d = (x - 24) * (x - 24) + (y - 24) * (y - 24);
            const uint32_t a = d >= 576 ? 0 : uint32_t(255 - d * 255 / 576);
            return a << 24 | 0xF0A020u;
        });
        ASSERT_FALSE(png.Write(s, (m_dir / "ball.png").string()));
        Paint(s, 24, 24, ISurface::BITS_32,
              [](int x, int y) { return ((x / 6 + y / 6) % 2) ? 0xFFFF00FFu : 0xFF30C060u; });
        ASSERT_FALSE(png.Write(s, (m_dir / "checker.png").string()));
        Paint(s, 48, 48, ISurface::BITS_8, [](int x, int y) { return uint32_t((x + y) * 255 / 94); });
        ASSERT_FALSE(png.Write(s, (m_dir / "rule.png").string()));

        auto renderer = std::make_shared<CGdiRenderer>();
        ASSERT_FALSE(renderer->Initialize(&m_window));
        m_renderer = renderer;
        m_surfaces = std::make_shared<CSurfaceManager>(m_renderer, CImageLoaders::CreateStandard(nullptr), 0);
        m_root = std::make_shared<CSolvaneLayer>(test::MakeContext(m_renderer), m_surfaces);
    }
    void TearDown() override {
        m_root.reset();
        fs::remove_all(m_dir);
    }

    // A surface layer with the named image at (x, y), inserted at `path`.
    std::shared_ptr<ILayer> Add(const std::string& path, const std::string& file, float x, float y) {
        return test::AddPictureLayer(m_surfaces, *m_root, m_dir, path, file, x, y);
    }

    fs::path m_dir;
    CHeadlessWindow m_window{W, H};
    RendererPtr m_renderer;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    std::shared_ptr<CSolvaneLayer> m_root;
};

TEST_F(PictureTest, LayerTreeMatchesItsReference) {
    test::AddPictureTree(m_surfaces, *m_root, m_dir);

    // A tween half-way: 1000 ms from x 0 to 100, advanced at 0 and 500 ms of a fake clock.
    auto moving = Add("6", "checker.png", 0, 72);
    CTweenRegistry tweens;
    std::weak_ptr<ILayer> target = moving;
    tweens.Register(std::make_unique<TTween<float>>(
        [target](float v) {
            if (auto l = target.lock()) l->SetLeft(v);
        },
        0.0, 100.0, 1000, 0));
    tweens.UpdateAll(1000);
    tweens.UpdateAll(1500);
    EXPECT_FLOAT_EQ(moving->GetLeft(), 50.0f);

    m_root->Commit();
    const CMatrix2D identity;
    m_renderer->BeginScene();
    m_renderer->ClearScreen();
    m_root->Update(identity, 1);
    m_root->Draw(identity, 1);
    m_renderer->EndScene();
    CSurface frame;
    m_renderer->CaptureScreen(frame);
    EXPECT_TRUE(test::MatchesPicture(frame, "tests/render/pictures/layer_tree.png"));
}

}  // namespace
}  // namespace solvane
