// The stage: fitting the logical screen into the window (scale, offsets, bars, side cut), the
// order of a frame, and the screenshot of a whole headless run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/AppTestSupport.h"
#include "display/SolvaneLayer.h"
#include "file/File.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/Stage.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"

namespace solvane {
namespace {

// Scaling into the window and back is bilinear, so a flat red comes back slightly below 255.
bool IsRed(uint32_t p) { return ((p >> 16) & 0xFF) >= 0xF0 && (p & 0xFFFF) == 0; }

struct TLayoutCase {
    int windowW, windowH;
    bool sideCut;
    float scale, offsetX, offsetY;
    bool bars;
    int barW, barH;  // the side surface
    float secondX, secondY;
};

TEST(StageLayout, FitsTheLogicalScreenIntoTheWindow) {
    // Logical screen 800 x 600 in each window.
    const TLayoutCase cases[] = {
        {800, 600, false, 1, 0, 0, false, 0, 0, 0, 0},
        {1600, 1200, false, 2, 0, 0, false, 0, 0, 0, 0},
        {1600, 1000, false, 1000.0f / 600, (1600 - 800 * (1000.0f / 600)) / 2, 0, true, 133, 1000, 1600 - 133, 0},
        {1600, 1000, true, 2, 0, -100, false, 0, 0, 0, 0},
        {800, 800, false, 1, 0, 100, true, 800, 100, 0, 700},
        {400, 600, true, 1, -200, 0, false, 0, 0, 0, 0},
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
        ASSERT_FALSE(stage.Initialize(&window, nullptr, options));
        EXPECT_NEAR(stage.GetViewScale(), c.scale, 1e-4);
        EXPECT_NEAR(stage.GetViewOffsetX(), c.offsetX, 1e-3);
        EXPECT_NEAR(stage.GetViewOffsetY(), c.offsetY, 1e-3);
        EXPECT_EQ(stage.GetSideLayer(0)->GetVisible(), c.bars);
        EXPECT_EQ(stage.GetSideLayer(1)->GetVisible(), c.bars);
        if (c.bars) {
            EXPECT_EQ(stage.GetSideSurface()->GetWidth(), c.barW);
            EXPECT_EQ(stage.GetSideSurface()->GetHeight(), c.barH);
            EXPECT_EQ(stage.GetSideSurface()->GetPixel({0, 0}), 0xFF000000u);
            EXPECT_FLOAT_EQ(stage.GetSideLayer(1)->GetLeft(), c.secondX);
            EXPECT_FLOAT_EQ(stage.GetSideLayer(1)->GetTop(), c.secondY);
        }
        // Window points map back to logical ones: the logical centre sits at the window's centre.
        if (CInputBase::Get() == &input) {
            const auto p = input.logicalFromWindow({c.windowW / 2, c.windowH / 2});
            EXPECT_NEAR(p.x, 400, 1.0);
            EXPECT_NEAR(p.y, 300, 1.0);
        }
    }
}

// A layer's picture reaches the screenshot at the logical size, bars left out, whatever the
// window's size; the root is redrawn over a cleared screen every frame.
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
    ASSERT_FALSE(stage.Initialize(&window, nullptr, options));
    LayerPtr surface = stage.GetRenderer()->CreateLayer();
    surface->SetImage(stage.GetSurfaceManager()->Acquire(folder / "red.png"));
    ASSERT_TRUE(surface->GetImage());
    auto layer = std::make_shared<CSolvaneLayer>(stage.GetRenderer(), CLayerSet::KIND_SURFACE,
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
    EXPECT_EQ(window.PresentedFrames(), 3);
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
