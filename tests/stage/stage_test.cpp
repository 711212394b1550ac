// The stage: fitting the logical screen into the window (scale, offsets, bars, side cut), the
// order of a frame, and the screenshot of a whole headless run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/AppTestSupport.h"
#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "file/File.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"
#include "stage/Stage.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

// Scaling into the window and back is bilinear, so a flat red comes back slightly below 255.
bool IsRed(uint32_t p) {
    return ((p >> 16) & 0xFF) >= 0xF0 && (p & 0xFFFF) == 0;
}

struct TLayoutCase {
    int windowW, windowH;
    bool sideCut;
    float scale, offsetX, offsetY;
    bool bars;
    int barW, barH;  // the side surface
};

TEST(StageLayout, FitsTheLogicalScreenIntoTheWindow) {
    // Logical screen 800 x 600 in each window.
    const TLayoutCase cases[] = {
        {800, 600, false, 1, 0, 0, false, 0, 0},
        {1600, 1200, false, 2, 0, 0, false, 0, 0},
        {1600, 1000, false, 1000.0f / 600, (1600 - 800 * (1000.0f / 600)) / 2, 0, true, 133, 1000},
        {1600, 1000, true, 2, 0, -100, false, 0, 0},
        {800, 800, false, 1, 0, 100, true, 800, 100},
        {400, 600, true, 1, -200, 0, false, 0, 0},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + (c.sideCut ? " cut" : ""));
        CInputBase input;
        CHeadlessWindow window(c.windowW, c.windowH);
        CStage stage;
        CStage::COptions options;
        options.width = 800;
        options.height = 600;
        options.sideCut = c.sideCut;
        CTweenRegistry tweens;
        ASSERT_FALSE(test::InitStage(stage, window, options, tweens, &input));
        EXPECT_NEAR(stage.GetViewScale(), c.scale, 1e-4);
        EXPECT_NEAR(stage.GetViewOffsetX(), c.offsetX, 1e-3);
        EXPECT_NEAR(stage.GetViewOffsetY(), c.offsetY, 1e-3);
        // The software renderer shows the bars as it presents (see stage_present_test), and
        // its layers are drawn at the logical size, without the view.
        EXPECT_FALSE(stage.GetSideLayer(0)->GetVisible());
        EXPECT_FALSE(stage.GetSideLayer(1)->GetVisible());
        EXPECT_FALSE(stage.GetViewMatrix().Differs(CMatrix2D()));
        if (c.bars) {
            EXPECT_EQ(stage.GetSideSurface()->GetWidth(), c.barW);
            EXPECT_EQ(stage.GetSideSurface()->GetHeight(), c.barH);
            EXPECT_EQ(stage.GetSideSurface()->GetPixel({0, 0}), 0xFF000000u);
        }
        // Window points map back to logical ones: the logical centre sits at the window's centre.
        const auto p = input.logicalFromWindow({c.windowW / 2, c.windowH / 2});
        EXPECT_NEAR(p.x, 400, 1.0);
        EXPECT_NEAR(p.y, 300, 1.0);
    }
}

// A layer's picture reaches the screenshot at the logical size, bars left out, whatever the
// window's size; the root is redrawn over a cleared screen in every frame that draws.
TEST(StageFrame, ScreenshotHasTheLogicalSizeAndTheLayers) {
    testsupport::CScratchFolder folder;
    CSurface red;
    ASSERT_FALSE(red.Create(4, 4, ISurface::BITS_32, 0));
    red.Fill(0xFFFF0000u);
    CPng png;
    ASSERT_FALSE(png.Write(red, folder / "red.png"));

    CHeadlessWindow window(160, 100);  // logical 80 x 60: scale 5/3, bars left and right
    CStage stage;
    CStage::COptions options;
    options.width = 80;
    options.height = 60;
    CTweenRegistry tweens;
    ASSERT_FALSE(test::InitStage(stage, window, options, tweens));
    LayerPtr surface = stage.GetContext()->CreateLayer();
    surface->SetImage(stage.GetSurfaceManager()->Acquire(folder / "red.png"));
    ASSERT_TRUE(surface->GetImage());
    auto layer = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                 std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                 stage.GetSurfaceManager());
    layer->SetLeft(10);
    layer->SetTop(20);
    ASSERT_FALSE(stage.GetRoot()->SetChild("red", layer));
    stage.GetRoot()->Commit();
    EXPECT_TRUE(stage.WriteScreenshot(folder / "none.png")) << "nothing drawn yet";
    for (int frame = 0; frame < 3; ++frame) {
        stage.Update();
        stage.Draw();
    }
    EXPECT_LT(window.PresentedFrames(), 3) << "nothing changed after the frames that clear a new back buffer";
    CSurface shot;
    ASSERT_FALSE(stage.CaptureLogicalScreen(shot));
    ASSERT_EQ(shot.GetWidth(), 80);
    ASSERT_EQ(shot.GetHeight(), 60);
    EXPECT_TRUE(IsRed(shot.GetPixel({12, 22})));
    EXPECT_EQ(shot.GetPixel({5, 5}) & 0xFFFFFF, 0u);

    // Moving the layer away leaves no trace of it: the frame starts from a cleared screen.
    layer->SetLeft(60);
    stage.Update();
    stage.Draw();
    ASSERT_FALSE(stage.CaptureLogicalScreen(shot));
    EXPECT_EQ(shot.GetPixel({12, 22}) & 0xFFFFFF, 0u);
    EXPECT_TRUE(IsRed(shot.GetPixel({62, 22})));
}

TEST(StageRun, HeadlessRunWritesTheScreenshotAtTheLogicalSize) {
    testsupport::CScratchFolder game;
    testsupport::WriteFile(game / "system.ini", "[WINDOWS]\r\nWIDTH=320\r\nHEIGHT=200\r\nCHARSET=utf-8\r\n");
    testsupport::WriteFile(game / "main.iet", "[wait time=\"1000\"]\n");
    const std::string out = game / "shot.png";
    const auto r = testsupport::RunSolvane({"--headless", "--frames", "3", "--screenshot", out, game.path()},
                                           {{"HOME", game.path()}}, game.path());
    ASSERT_EQ(r.code, 0) << r.err;
    CFile file;
    ASSERT_FALSE(file.open(out));
    CSurface shot;
    CPng png;
    ASSERT_FALSE(png.Load(shot, file));
    EXPECT_EQ(shot.GetWidth(), 320);
    EXPECT_EQ(shot.GetHeight(), 200);

    // A screenshot that cannot be written fails the run with a message.
    const auto bad = testsupport::RunSolvane(
        {"--headless", "--frames", "1", "--screenshot", game / "missing-folder/shot.png", game.path()},
        {{"HOME", game.path()}}, game.path());
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("screenshot"), std::string::npos);
}

}  // namespace
}  // namespace solvane

namespace solvane {
namespace {

// A stage of 16 x 8 whose root shows blue (current) while red waits in the pending state.
class StageTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStage::COptions options;
        options.width = 16;
        options.height = 8;
        ASSERT_FALSE(test::InitStage(m_stage, m_window, options, m_tweens));
        m_blue = Solid(0xFF0000FFu);
        ASSERT_FALSE(m_stage.GetRoot()->SetChild("bg", m_blue));
        m_stage.GetRoot()->Commit();
        m_red = Solid(0xFFFF0000u);
        ASSERT_FALSE(m_stage.GetRoot()->SetChild("bg", m_red));  // pending only
        // A rule that is dark on the left and white on the right, half the screen's height.
        CSurface rule;
        ASSERT_FALSE(rule.Create(16, 4, ISurface::BITS_8, 0));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                rule.GetLine(y)[x] = uint8_t(x * 17);
        CPng png;
        ASSERT_FALSE(png.Write(rule, m_folder / "rule.png"));
        CSurface colour;
        ASSERT_FALSE(colour.Create(2, 2, ISurface::BITS_32, 0));
        ASSERT_FALSE(png.Write(colour, m_folder / "colour.png"));
    }

    std::shared_ptr<CSolvaneLayer> Solid(uint32_t colour) {
        auto image = std::make_shared<CSurface>();
        EXPECT_FALSE(image->Create(16, 8, ISurface::BITS_32, 0));
        image->Fill(colour);
        LayerPtr surface = m_stage.GetContext()->CreateLayer();
        surface->SetImage(image);
        return std::make_shared<CSolvaneLayer>(m_stage.GetContext(), CLayerSet::KIND_SURFACE,
                                               std::dynamic_pointer_cast<IDisplayObject>(surface),
                                               m_stage.GetSurfaceManager());
    }
    // The frame at `now` ms of the tween clock; the pixel's red and blue bytes.
    std::pair<int, int> Frame(int64_t now, int x) {
        m_tweens.UpdateAll(now);
        m_stage.Update();
        m_stage.Draw();
        CSurface shot;
        EXPECT_FALSE(m_stage.CaptureLogicalScreen(shot));
        const uint32_t p = shot.GetPixel({x, 2});
        return {int((p >> 16) & 0xFF), int(p & 0xFF)};
    }

    testsupport::CScratchFolder m_folder;
    CHeadlessWindow m_window{16, 8};
    CTweenRegistry m_tweens;  // outlives the stage, whose transitions run in it
    CStage m_stage;
    std::shared_ptr<CSolvaneLayer> m_blue, m_red;
};

TEST_F(StageTransitionTest, CrossFadeShowsThePendingPictureOverTheCurrentOneThenCommits) {
    // The surface holding the old picture gets its pixels with the first transition.
    EXPECT_EQ(m_stage.GetTransitionSurface()->GetWidth(), 0);
    const int id = m_stage.BeginCrossFade(1000);
    ASSERT_NE(id, 0);
    EXPECT_EQ(m_stage.GetTransitionState(), CStage::TRANSITION_CROSSFADE);
    EXPECT_EQ(Frame(1000, 4), std::make_pair(0, 255));  // start: all old
    EXPECT_EQ(m_stage.GetTransitionSurface()->GetWidth(), 16);
    const auto half = Frame(1500, 4);
    EXPECT_NEAR(half.first, 128, 2);
    EXPECT_NEAR(half.second, 127, 2);
    Frame(2000, 4);  // the tween ends and its completion ends the transition
    EXPECT_EQ(m_stage.GetTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_EQ(Frame(2016, 4), std::make_pair(255, 0));
    EXPECT_EQ(m_stage.GetRoot()->FindLayer("bg"), m_red);
}

TEST_F(StageTransitionTest, RuleTransitionRevealsDarkRuleValuesFirst) {
    std::string message;
    const int id = m_stage.BeginRuleTransition(m_folder / "rule.png", 0, 1000, message);
    ASSERT_NE(id, 0) << message;
    // The 16 x 4 rule is tiled over the 16 x 8 screen.
    ASSERT_EQ(m_stage.GetRuleSurface()->GetHeight(), 8);
    EXPECT_EQ(m_stage.GetRuleSurface()->GetPixel({5, 6}), 85u);
    EXPECT_EQ(Frame(1000, 1), std::make_pair(0, 255));  // position 0: nothing of the new picture yet
    // Rule 17 <= position 127: the new picture, through the alpha kernel (255 * 255 >> 8 = 254).
    EXPECT_EQ(Frame(1500, 1), std::make_pair(254, 0));
    const auto right = Frame(1500, 14);  // rule 238: still the old one
    EXPECT_EQ(right, std::make_pair(0, 255));
    m_tweens.Finish(id);
    EXPECT_EQ(m_stage.GetTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_FALSE(m_stage.GetTransitionLayer()->GetMask());
}

TEST_F(StageTransitionTest, BadRulesChangeNothing) {
    std::string message;
    EXPECT_EQ(m_stage.BeginRuleTransition(m_folder / "missing.png", 8, 500, message), 0);
    EXPECT_EQ(message, "エクスターナルトランジション用のルール画像が読み込めません。");
    EXPECT_EQ(m_stage.BeginRuleTransition(m_folder / "colour.png", 8, 500, message), 0);
    EXPECT_EQ(message,
              "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。");
    EXPECT_EQ(m_stage.GetTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_EQ(m_stage.GetRuleVague(), 32);
}

// A transition begun while another runs replaces it: the old tween stops, the layer's opacity and
// mask are reset, and the old completion can no longer end the new transition.
TEST_F(StageTransitionTest, ANewTransitionReplacesTheRunningOne) {
    std::string message;
    const int rule = m_stage.BeginRuleTransition(m_folder / "rule.png", 4, 1000, message);
    ASSERT_NE(rule, 0);
    Frame(1000, 0);
    const int fade = m_stage.BeginCrossFade(5000);
    EXPECT_NE(fade, rule);
    m_tweens.Finish(rule);  // the replaced tween is already stopped
    EXPECT_EQ(m_stage.GetTransitionState(), CStage::TRANSITION_CROSSFADE);
    EXPECT_FALSE(m_stage.GetTransitionLayer()->GetMask());
    Frame(1100, 0);
    EXPECT_EQ(m_stage.GetTransitionState(), CStage::TRANSITION_CROSSFADE);
}

}  // namespace
}  // namespace solvane
