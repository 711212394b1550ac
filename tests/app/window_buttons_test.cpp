// Minimise and maximise reach the game only after the window system has done them: a command the
// game's window-button hook takes must be undone at once.
#include <gtest/gtest.h>

#include <vector>

#include "app/WindowRun.h"
#include "platform/Window.h"
#include "support/EngineFixture.h"

namespace solvane {
namespace {

// Restore and OnMaximized are counted, and IsFullscreen reports a settable field. That lets each
// case read back what AnswerMinimizeOrMaximize did to the window.
class CRecordingWindow : public CHeadlessWindow {
public:
    using CHeadlessWindow::CHeadlessWindow;
    bool IsFullscreen() const override { return fullscreen; }
    void Restore() override { ++restored; }
    void OnMaximized() override { ++maximized; }

    bool fullscreen = false;
    int restored = 0;
    int maximized = 0;
};

// A button the game takes gets exactly one Restore. A maximise left to the window becomes one
// OnMaximized. A window already fullscreen asks the game nothing.
TEST(WindowButtons, ACommandTheGameTakesIsUndoneAtOnce) {
    struct TCase {
        const char* name;
        bool maximize;
        bool fullscreen;
        bool gameTakes;
        std::vector<int> asked;  // buttons the game was asked about
        int restored;
        int maximized;
    };
    const TCase cases[] = {
        {"minimise taken: restored", false, false, true, {BUTTON_MINIMIZE}, 1, 0},
        {"minimise left to the window: stays minimised", false, false, false, {BUTTON_MINIMIZE}, 0, 0},
        {"maximise taken: restored", true, false, true, {BUTTON_FULLSCREEN}, 1, 0},
        {"maximise left to the window: fullscreen", true, false, false, {BUTTON_FULLSCREEN}, 0, 1},
        {"a fullscreen window reported maximised: nothing", true, true, true, {}, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingWindow window(640, 480);
        window.fullscreen = c.fullscreen;
        std::vector<int> asked;
        // Records each button the game is asked about and answers with the case's gameTakes.
        AnswerMinimizeOrMaximize(window, c.maximize, [&](int button) {
            asked.push_back(button);
            return c.gameTakes;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(window.restored, c.restored);
        EXPECT_EQ(window.maximized, c.maximized);
    }
}

class WindowButtonsEngine : public testing::CEngineFixture {};

TEST_F(WindowButtonsEngine, TheHookTakesAMinimiseAndTheWindowComesBack) {
    // The hook stores data=1 into t.button, but only once script runs on a later frame.
    boot("[setonwindowbutton handler=var name=t.button data=1]\n[@]\n[stop]\n");
    frame();
    CRecordingWindow window(640, 480);
    AnswerMinimizeOrMaximize(window, false, [this](int button) { return engine().onWindowButton(button); });
    EXPECT_EQ(window.restored, 1);
    // The status variable is set at once, while t.button appears only after the next frame.
    EXPECT_EQ(var("s.status.windowbutton"), "2");
    frame();
    EXPECT_EQ(var("t.button"), "1");
}

TEST_F(WindowButtonsEngine, WithoutAHookTheWindowStaysMinimised) {
    // No hook is set, so onWindowButton must decline and the window is not restored.
    boot("[@]\n[stop]\n");
    frame();
    CRecordingWindow window(640, 480);
    AnswerMinimizeOrMaximize(window, false, [this](int button) { return engine().onWindowButton(button); });
    EXPECT_EQ(window.restored, 0);
}

}  // namespace
}  // namespace solvane
