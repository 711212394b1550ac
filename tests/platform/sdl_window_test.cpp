// The SDL window on the off-screen video driver: its size, the aspect correction after a resize,
// fullscreen, the window surface lent as the software frame, the window lent to the OpenGL
// renderer, and messages shown in a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ForeignAllocations.h"
#include "platform/sdl/SdlWindow.h"
#include "render/opengl/GpuRenderer.h"
#include "support/GlRequired.h"

namespace solvane {
namespace {

class SdlWindowTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        CForeignAllocations driver;
        // The off-screen driver is also the way to an OpenGL context here.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            SOLVANE_WITHOUT_GL("no off-screen video: " << SDL_GetError());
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

TEST_F(SdlWindowTest, GoesFullscreenOnRequestOrWhenMaximised) {
    CSdlWindow window;
    std::string error;
    ASSERT_FALSE(window.Create({"test", 320, 240, true, true, false}, error)) << error;
    EXPECT_TRUE(window.KnowsDesktop());
    window.toggleFullscreen();
    EXPECT_TRUE(window.isFullscreen());
    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(window.GetClientWidth(), 320);
    window.OnMaximized();
    EXPECT_TRUE(window.isFullscreen());
    window.OnMaximized();
    EXPECT_TRUE(window.isFullscreen()) << "maximised again while fullscreen";
}

// The window surface is lent as the frame: of the client's size, fresh when it is new (the first
// time and after every resize), and rows of any range are shown or ignored safely.
TEST_F(SdlWindowTest, LendsItsSurfaceAsTheSoftwareFrame) {
    CSdlWindow window;
    std::string error;
    ASSERT_FALSE(window.Create({"test", 64, 32, false, true, false}, error)) << error;
    TWindowFrame frame;
    ASSERT_FALSE(window.LockFrame(frame));
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), "0") << "no renderer of SDL's own";
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 32);
    EXPECT_GE(frame.pitch, 64 * 4);
    EXPECT_TRUE(frame.fresh);
    ASSERT_NE(frame.pixels, nullptr);
    for (int y = 0; y < frame.height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(frame.pixels + y * frame.pitch), frame.width, 0xFF336699u);
    const TFrameRows rows[] = {{0, 32}, {-5, 10}, {30, 1000}, {40, 2}, {3, -4}};
    window.PresentFrame(rows, 5);

    ASSERT_FALSE(window.LockFrame(frame));
    EXPECT_FALSE(frame.fresh) << "the surface kept what was written";
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(frame.pixels) & 0xFFFFFF, 0x336699u);
    window.PresentFrame(nullptr, 0);

    SDL_SetWindowSize(window.Handle(), 100, 50);
    ASSERT_TRUE(window.OnResized());
    ASSERT_FALSE(window.LockFrame(frame));
    EXPECT_TRUE(frame.fresh);
    EXPECT_EQ(frame.width, 100);
    EXPECT_EQ(frame.height, 50);
    window.OnExposed();
    window.PresentFrame(nullptr, 0);
}

TEST_F(SdlWindowTest, LendsItsWindowToTheGpuRenderer) {
    auto window = std::make_unique<CSdlWindow>();  // outlives the renderer, as in the frame loop
    std::string error;
    {
        CForeignAllocations driver;
        CGlDevice::SetContextAttributes();
    }
    CSdlWindow::TOptions options{"test", 96, 64, false, true, false};
    options.opengl = true;
    if (window->Create(options, error)) SOLVANE_WITHOUT_GL("no OpenGL window: " << error);
    ASSERT_NE(window->GetGlWindow(), nullptr);
    auto renderer = std::make_shared<CGpuRenderer>("");
    if (renderer->Initialize(window.get())) SOLVANE_WITHOUT_GL(renderer->GetError());
    EXPECT_TRUE(renderer->GetDevice()->ShowsFrames());
    const auto frame = [&] {
        renderer->BeginScene();
        renderer->ClearScreen();
        renderer->EndScene();
        CSurface shot;
        renderer->CaptureScreen(shot);
        return std::make_pair(shot.GetWidth(), shot.GetHeight());
    };
    EXPECT_EQ(frame(), std::make_pair(96, 64));

    // A resize gives a back buffer of the new client size; the window keeps the size it was given.
    SDL_SetWindowSize(window->Handle(), 150, 100);
    ASSERT_TRUE(window->OnResized());
    ASSERT_FALSE(renderer->Resize());
    EXPECT_EQ(frame(), std::make_pair(150, 100));
    EXPECT_EQ(window->GetClientWidth(), 150);
    EXPECT_EQ(window->GetClientHeight(), 100);

    // Without an OpenGL window a renderer draws off screen into a hidden window of its own.
    CSdlWindow plain;
    ASSERT_FALSE(plain.Create({"plain", 32, 32, false, true, false}, error)) << error;
    EXPECT_EQ(plain.GetGlWindow(), nullptr);
    renderer.reset();
}

// A message shows as a box in front of the window, with the text as given; where no box can be
// shown (no window, a box that fails) it goes to stderr instead.
TEST_F(SdlWindowTest, ShowsAMessageInABoxOrOnStderr) {
    const std::string caption = "デバッグ", text = "再読み込みしました。\n二行目";
    const struct {
        const char* name;
        bool created;
        int answer;  // the box's
        bool boxed;
    } cases[] = {
        {"window", true, 0, true},
        {"box fails", true, -1, false},
        {"no window", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSdlWindow window;
        std::string error;
        if (c.created) {
            ASSERT_FALSE(window.Create({"test", 64, 32, false, true, false}, error)) << error;
        }
        std::vector<std::string> shown;
        window.SetMessageBox(
            [&](Uint32 flags, const char* boxCaption, const char* boxText, SDL_Window* parent) {
                EXPECT_EQ(flags, Uint32(SDL_MESSAGEBOX_INFORMATION));
                EXPECT_EQ(parent, window.Handle());
                shown.push_back(std::string(boxCaption) + "|" + boxText);
                return c.answer;
            });
        ::testing::internal::CaptureStderr();
        window.showMessage(caption, text);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.created)
            EXPECT_EQ(shown, std::vector<std::string>{caption + "|" + text});
        else
            EXPECT_TRUE(shown.empty());
        EXPECT_EQ(err, c.boxed ? "" : caption + ": " + text + "\n");
    }
}

TEST_F(SdlWindowTest, ANegativeSizeIsRefusedAndAZeroSideTakesTheDesktops) {
    CSdlWindow window;
    std::string error;
    EXPECT_TRUE(window.Create({"test", -1, 240, true, true, false}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(window.Handle(), nullptr);
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    error.clear();
    ASSERT_FALSE(window.Create({"test", 0, 240, true, true, false}, error)) << error;
    EXPECT_EQ(window.GetClientWidth(), usable.w);
    EXPECT_EQ(window.GetClientHeight(), 240);
}

}  // namespace
}  // namespace solvane
