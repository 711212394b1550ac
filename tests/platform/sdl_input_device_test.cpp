// The window's input device fed with SDL events as the window would receive them: quick taps,
// modifiers, the mouse in client pixels, wheel fractions, focus changes, and a finger held long
// enough to be a long press in a running game.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "input/Input.h"
#include "platform/ForeignAllocations.h"
#include "platform/sdl/SdlInputDevice.h"
#include "script/Lua.h"
#include "support/EngineFixture.h"

namespace solvane {
namespace {

SDL_Event Key(SDL_Scancode scancode, bool down, int repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.repeat = static_cast<Uint8>(repeat);
    return e;
}

SDL_Event Button(uint8_t button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Wheel(float precise, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = precise;
    // Whole notches as SDL counts them; a float beyond int's range would make the cast undefined.
    e.wheel.y = static_cast<Sint32>(std::clamp(precise, -2e9f, 2e9f));
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event Window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

class SdlInputDeviceTest : public ::testing::Test {
protected:
    // One frame: the events, then the sampling.
    void frame(std::initializer_list<SDL_Event> events) {
        device.beginFrame();
        for (const SDL_Event& e : events)
            device.handleEvent(e, &input);
        now += 16;
        input.update(now);
    }

    CSdlInputDevice device;
    CInput input{device};
    int64_t now = 1000;
};

TEST_F(SdlInputDeviceTest, AQuickTapIsPushedThenReleased) {
    frame({Key(SDL_SCANCODE_RETURN, true), Key(SDL_SCANCODE_RETURN, false)});
    EXPECT_TRUE(input.isFirstPush(13)) << "pressed and released between two frames";
    frame({});
    EXPECT_TRUE(input.isReleased(13));
    frame({});
    EXPECT_FALSE(input.isDown(13));
}

TEST_F(SdlInputDeviceTest, KeysAndModifiersByTheirCodes) {
    frame({Key(SDL_SCANCODE_LSHIFT, true), Key(SDL_SCANCODE_A, true)});
    EXPECT_TRUE(input.isDown(160));
    EXPECT_TRUE(input.isDown(16)) << "either shift holds the side-neutral code";
    EXPECT_TRUE(input.isFirstPush(65));
    // The system's own repeats are not pushes: the table makes its repeats itself.
    frame({Key(SDL_SCANCODE_A, true, 1)});
    EXPECT_FALSE(input.isFirstPush(65));
    EXPECT_TRUE(input.isDown(65));
    // Losing the focus lets every key go, since their releases go to another window.
    frame({Window(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_FALSE(device.hasFocus());
    frame({Window(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_FALSE(input.isDown(65));
    EXPECT_FALSE(input.isDown(16));
    EXPECT_EQ(CSdlInputDevice::KeyCodeOfScancode(SDL_SCANCODE_UNKNOWN), -1);
    EXPECT_EQ(CSdlInputDevice::KeyCodeOfScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5)), -1);
}

TEST_F(SdlInputDeviceTest, TheMouseIsReadInClientPixels) {
    device.setClientSize(200, 100, 2.0f);
    frame({Button(SDL_BUTTON_LEFT, true, 30, 20)});
    EXPECT_EQ(device.cursorPosition().x, 60);
    EXPECT_EQ(device.cursorPosition().y, 40);
    EXPECT_TRUE(input.isFirstPush(CInputBase::CODE_LBUTTON));
    frame({Button(SDL_BUTTON_LEFT, false, 30, 20)});
    EXPECT_TRUE(input.isReleased(CInputBase::CODE_LBUTTON));
    frame({Button(SDL_BUTTON_RIGHT, true, 150, 20)});
    EXPECT_FALSE(input.isDown(CInputBase::CODE_RBUTTON)) << "a press outside the client area does not count";
    frame({Window(SDL_WINDOWEVENT_LEAVE)});
    EXPECT_FALSE(device.isInClient(device.cursorPosition()));
}

TEST_F(SdlInputDeviceTest, WheelFractionsAddUpToNotches) {
    struct TCase {
        std::vector<float> steps;
        bool flipped;
        int up, down;  // frames in which 136 or 137 was pushed
    };
    const TCase cases[] = {
        {{1}, false, 1, 0},
        {{-1}, false, 0, 1},
        {{0.4f, 0.4f, 0.4f}, false, 1, 0},  // a touchpad's small steps
        {{0.4f, -0.4f, 0.4f}, false, 0, 0},
        {{1}, true, 0, 1},
        {{1e30f}, false, 1, 0},  // one frame sees at most one push however far the wheel went
    };
    for (const TCase& c : cases) {
        CSdlInputDevice fresh;
        CInput freshInput{fresh};
        int up = 0, down = 0;
        for (const float step : c.steps) {
            fresh.beginFrame();
            fresh.handleEvent(Wheel(step, c.flipped), &freshInput);
            freshInput.update(now += 16);
            up += freshInput.isFirstPush(136) ? 1 : 0;
            down += freshInput.isFirstPush(137) ? 1 : 0;
        }
        EXPECT_EQ(up, c.up) << c.steps.size() << " steps from " << c.steps.front();
        EXPECT_EQ(down, c.down) << c.steps.size() << " steps from " << c.steps.front();
    }
}

TEST_F(SdlInputDeviceTest, FingersBecomeTouchContactsInClientPixels) {
    CSolvaneTouch touch(input);
    device.setTouch(&touch);
    device.setClientSize(200, 100, 1.0f);
    auto finger = [](Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = 7;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    };
    frame({finger(SDL_FINGERDOWN, 0.5f, 0.25f)});
    ASSERT_EQ(touch.contactCount(), 1u);
    EXPECT_EQ(touch.contacts().begin()->second.x, 100);
    EXPECT_EQ(touch.contacts().begin()->second.y, 25);
    frame({finger(SDL_FINGERMOTION, 2.0f, -1.0f)});  // outside the window: kept at its edge
    EXPECT_EQ(touch.contacts().begin()->second.x, 200);
    EXPECT_EQ(touch.contacts().begin()->second.y, 0);
    frame({finger(SDL_FINGERUP, 2.0f, -1.0f)});
    EXPECT_EQ(touch.contactCount(), 0u);
    // Fingers that SDL also reports as a mouse do not press the button a second time.
    SDL_Event mouse = Button(SDL_BUTTON_LEFT, true, 5, 5);
    mouse.button.which = SDL_TOUCH_MOUSEID;
    CSdlInputDevice plain;
    plain.handleEvent(mouse, nullptr);
    EXPECT_FALSE(plain.isKeyDown(CInputBase::CODE_LBUTTON));
}

TEST(SdlInputDevice, ControllerButtonsHaveDistinctPlaces) {
    std::set<int> seen;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        const int index = CSdlInputDevice::ButtonIndex(static_cast<SDL_GameControllerButton>(b));
        if (index < 0) continue;
        EXPECT_LT(index, IInputDevice::CControllerState::BUTTON_COUNT);
        EXPECT_TRUE(seen.insert(index).second) << b;
    }
    EXPECT_EQ(seen.size(), 11u);
    CSdlInputDevice device;
    IInputDevice::CControllerState state;
    EXPECT_EQ(device.pollController(state), IInputDevice::CONTROLLER_ABSENT);
}

}  // namespace
}  // namespace solvane

namespace solvane {
namespace {

// A virtual pad attached through SDL: the device opens it when SDL announces it and reads its
// buttons, sticks and direction pad in the joystick layout the key codes use.
TEST(SdlInputDevice, ReadsAnAttachedPad) {
    CForeignAllocations driver;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    CSdlInputDevice device;
    CInput input{device};
    SDL_Event e;
    while (SDL_PollEvent(&e))
        device.handleEvent(e, &input);
    IInputDevice::CControllerState state;
    ASSERT_EQ(device.pollController(state), IInputDevice::CONTROLLER_READ);

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_GameControllerUpdate();
    ASSERT_EQ(device.pollController(state), IInputDevice::CONTROLLER_READ);
    EXPECT_EQ(state.buttons, 1u << 1);
    EXPECT_EQ(state.axes[IInputDevice::CControllerState::AXIS_X], 1000);
    EXPECT_EQ(state.axes[IInputDevice::CControllerState::AXIS_Y], -1000);
    EXPECT_EQ(state.hats[0], 4500u) << "up and right: the hat points up-right";
    input.update(16);
    EXPECT_TRUE(input.isFirstPush(CInput::CONTROLLER_FIRST + 1));
    EXPECT_TRUE(input.isDown(CInput::CONTROLLER_AXIS_FIRST + 2)) << "X+";
    EXPECT_TRUE(input.isDown(CInput::CONTROLLER_AXIS_FIRST + 1)) << "Y-";

    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    while (SDL_PollEvent(&e))
        device.handleEvent(e, &input);
    EXPECT_EQ(device.pollController(state), IInputDevice::CONTROLLER_ABSENT) << "unplugged";
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// A game in a window looks for controllers only once its first frame is shown, and then finds a
// pad that was plugged in before it started; without SDL's video (no window) it never looks.
TEST(SdlInputDevice, LooksForControllersAfterTheFirstFrameOfAWindow) {
    CForeignAllocations driver;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!video) GTEST_SKIP() << SDL_GetError();
    // The pad is plugged in before the game starts.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    {
        CSdlInputDevice device;
        CInput input{device};
        IInputDevice::CControllerState state;
        const auto frame = [&] {
            device.beginFrame();
            SDL_Event e;
            while (SDL_PollEvent(&e))
                device.handleEvent(e, &input);
        };
        frame();
        EXPECT_FALSE(device.controllersStarted());
        EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "the first frame does not wait for the search";
        EXPECT_EQ(device.pollController(state), IInputDevice::CONTROLLER_ABSENT);
        frame();
        EXPECT_TRUE(device.controllersStarted());
        EXPECT_EQ(device.pollController(state), IInputDevice::CONTROLLER_READ) << "the pad is announced";
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "the search ends with the device";
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    CSdlInputDevice headless;
    for (int i = 0; i < 3; ++i)
        headless.beginFrame();
    EXPECT_FALSE(headless.controllersStarted());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
}

}  // namespace
}  // namespace solvane

namespace solvane::testing {
namespace {

// The touch wiring of a window: fingers come as SDL events, the touch object is handed to Lua,
// and each frame looks for a long press before the engine samples its input.
class SdlLongPressTest : public CEngineFixture {
protected:
    class CCountingTouch : public CSolvaneTouch {
    public:
        using CSolvaneTouch::CSolvaneTouch;
        void onLongPress() override {
            ++longPresses;
            CSolvaneTouch::onLongPress();
        }
        int longPresses = 0;
    };

    void start(const std::string& script, bool automodeAllowed) {
        boot(script);
        touch = std::make_unique<CCountingTouch>(*m_input);
        engine().lua().setTouch(touch.get());
        device.setTouch(touch.get());
        device.setClientSize(200, 100, 1.0f);
        engine().automode.allowed = automodeAllowed;
    }
    void windowFrame(std::initializer_list<SDL_Event> events = {}) {
        device.beginFrame(static_cast<int64_t>(m_now));
        for (const SDL_Event& e : events)
            device.handleEvent(e, m_input.get());
        m_now += 16;
        touch->check(static_cast<int64_t>(m_now));
        engine().onFrame(m_now);
    }
    // A finger put down in the middle and held still for 1.2 s.
    void holdFinger() {
        SDL_Event down{};
        down.type = SDL_FINGERDOWN;
        down.tfinger.fingerId = 3;
        down.tfinger.x = 0.5f;
        down.tfinger.y = 0.5f;
        windowFrame({down});
        for (int i = 0; i < 75; ++i)
            windowFrame();
    }

    CSdlInputDevice device;
    std::unique_ptr<CCountingTouch> touch;
};

TEST_F(SdlLongPressTest, FiresOnlyInAClickWaitThatAutomodeMayEnd) {
    struct TCase {
        const char* name;
        const char* script;
        bool allowed;
        bool clickFirst;  // a mouse click ends the first click wait before the finger lands
        int longPresses;
    };
    const TCase cases[] = {
        {"click wait, automode allowed", "@\n@\n", true, false, 1},
        {"click wait, automode not allowed", "@\n@\n", false, false, 0},
        {"timed wait after a click wait", "@\n[wait time=5000]\n@\n", true, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.script, c.allowed);
        windowFrame();
        ASSERT_EQ(engine().status(), CSolvane::CLICK_WAIT);
        if (c.clickFirst) {
            m_device.keys.insert(CInputBase::CODE_LBUTTON);
            windowFrame();
            m_device.keys.clear();
            windowFrame();
            ASSERT_EQ(engine().status(), CSolvane::WAITING);
        }
        holdFinger();
        EXPECT_EQ(touch->longPresses, c.longPresses);
        // The long press clicks code 143, which starts automode.
        EXPECT_EQ(engine().automode.on, c.longPresses != 0);
        engine().lua().setTouch(nullptr);
    }
}

}  // namespace
}  // namespace solvane::testing
