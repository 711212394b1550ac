// The SDL window on the off-screen video driver: its size, the aspect correction after a resize,
// fullscreen only for a picture that can be scaled, and frames presented of any size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ForeignAllocations.h"
#include "platform/sdl/SdlWindow.h"

namespace solvane {
namespace {

class SdlWindowTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        CForeignAllocations driver;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no off-screen video: " << SDL_GetError();
        m_video = true;
    }
    void TearDown() override {
        CForeignAllocations driver;
        if (m_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool m_video = false;
};

TEST_F(SdlWindowTest, ResizingKeepsTheRatioOnlyWhenFixed) {
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed);
        CSdlWindow window;
        std::string error;
        ASSERT_FALSE(window.Create({"test", 320, 240, fixed, true, false}, error)) << error;
        EXPECT_EQ(window.GetClientWidth(), 320);
        EXPECT_EQ(window.GetClientHeight(), 240);
        SDL_SetWindowSize(window.Handle(), 400, 240);
        EXPECT_TRUE(window.OnResized());
        EXPECT_EQ(window.GetClientWidth(), 400);
        EXPECT_EQ(window.GetClientHeight(), fixed ? 300 : 240);
        EXPECT_FALSE(window.OnResized()) << "nothing changed since";
    }
}

TEST_F(SdlWindowTest, FullscreenNeedsAScalablePicture) {
    CSdlWindow window;
    std::string error;
    ASSERT_FALSE(window.Create({"test", 320, 240, true, true, false}, error)) << error;
    window.SetResizable(false);
    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());
    window.SetResizable(true);
    window.toggleFullscreen();
    EXPECT_TRUE(window.isFullscreen());
    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());

    // Frames of another size than the window, and nonsense ones, are shown or ignored safely.
    std::vector<uint32_t> pixels(64 * 32, 0xFF336699u);
    window.PresentPixels(pixels.data(), 64, 32, 64 * 4);
    window.PresentPixels(pixels.data(), 32, 64, 32 * 4);
    window.PresentPixels(nullptr, 64, 32, 64 * 4);
    window.PresentPixels(pixels.data(), 0, -1, 0);
}

TEST_F(SdlWindowTest, RefusesAnEmptySize) {
    CSdlWindow window;
    std::string error;
    EXPECT_TRUE(window.Create({"test", 0, 240, true, true, false}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(window.Handle(), nullptr);
}

}  // namespace
}  // namespace solvane
