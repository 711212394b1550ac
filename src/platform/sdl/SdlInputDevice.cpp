// SDL events turned into the key table: keys by virtual-key code, the mouse in client pixels,
// wheel notches from any wheel (smooth ones and touchpads included), the controller's reading.
#include "platform/sdl/SdlInputDevice.h"

#include <array>
#include <cmath>

#include "input/KeyNames.h"
#include "platform/ForeignAllocations.h"

namespace solvane {

namespace {

constexpr int NOTCH = 120;
// A reading far outside any wheel's range is noise, not thousands of notches.
constexpr float MAX_WHEEL_STEP = 100.0f;

int MouseCode(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return CInputBase::CODE_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return CInputBase::CODE_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return 4;
        case SDL_BUTTON_X1:
            return 5;
        case SDL_BUTTON_X2:
            return 6;
        default:
            return -1;
    }
}

int32_t Axis(SDL_GameController* c, SDL_GameControllerAxis axis) {
    // -32768..32767 onto -1000..1000.
    const int32_t v = SDL_GameControllerGetAxis(c, axis);
    return v < 0 ? v * 1000 / 32768 : v * 1000 / 32767;
}

}  // namespace

CSdlInputDevice::CSdlInputDevice() : m_findControllers(SDL_WasInit(SDL_INIT_VIDEO) != 0) {}

CSdlInputDevice::~CSdlInputDevice() {
    if (m_controller) SDL_GameControllerClose(m_controller);
    if (m_controllersStarted) {
        CForeignAllocations driver;
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
}

int CSdlInputDevice::KeyCodeOfScancode(SDL_Scancode scancode) {
    // Scancode names follow the US layout, which is what the codes of letters and punctuation
    // mean; the table is built once.
    static const std::array<int16_t, SDL_NUM_SCANCODES> table = [] {
        std::array<int16_t, SDL_NUM_SCANCODES> t{};
        for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
            t[s] = static_cast<int16_t>(KeyCodeFromName(SDL_GetScancodeName(static_cast<SDL_Scancode>(s))));
        return t;
    }();
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return -1;
    return table[scancode];
}

int CSdlInputDevice::ButtonIndex(SDL_GameControllerButton button) {
    // The order of the common pad as a joystick reports it: the four face buttons, the shoulders,
    // back and start, the stick presses, then the guide button.
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return 0;
        case SDL_CONTROLLER_BUTTON_B:
            return 1;
        case SDL_CONTROLLER_BUTTON_X:
            return 2;
        case SDL_CONTROLLER_BUTTON_Y:
            return 3;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return 4;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return 5;
        case SDL_CONTROLLER_BUTTON_BACK:
            return 6;
        case SDL_CONTROLLER_BUTTON_START:
            return 7;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return 8;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return 9;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return 10;
        default:
            return -1;
    }
}

void CSdlInputDevice::beginFrame(int64_t now) {
    if (m_findControllers && !m_controllersStarted && ++m_framesBegun >= 2) {
        // A game controller is welcome but not needed: without one the search is not tried again.
        m_findControllers = false;
        CForeignAllocations driver;
        m_controllersStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    m_now = now;
    m_tapped.reset();
    m_pushed.reset();
}

void CSdlInputDevice::setKey(int code, bool down) {
    if (!CInputBase::validKey(code)) return;
    if (down) {
        m_down.set(code);
        m_pushed.set(code);
    } else if (m_down.test(code)) {
        m_down.reset(code);
        // Released before the frame could see it down: it still counts as pressed once.
        if (m_pushed.test(code)) m_tapped.set(code);
    }
}

void CSdlInputDevice::releaseAll() {
    // Keys let go while another window has the focus never send their release here.
    m_down.reset();
    m_tapped.reset();
    m_pushed.reset();
}

bool CSdlInputDevice::isKeyDown(int code) const {
    if (!CInputBase::validKey(code)) return false;
    if (m_down.test(code) || m_tapped.test(code)) return true;
    for (int side = 160; side <= 165; ++side) {
        if ((m_down.test(side) || m_tapped.test(side)) && GenericKeyCode(side) == code) return true;
    }
    return false;
}

bool CSdlInputDevice::isInClient(CInputBase::CWindowPoint p) const {
    return p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height;
}

void CSdlInputDevice::setClientSize(int width, int height, float pixelsPerPoint) {
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    m_pixelsPerPoint = pixelsPerPoint > 0 && std::isfinite(pixelsPerPoint) ? pixelsPerPoint : 1.0f;
}

void CSdlInputDevice::movePointer(CInputBase::CWindowPoint p) {
    if (!m_window) return;
    // Client pixels back to the window coordinates SDL moves the pointer in. A point off the window
    // moves the pointer off it too, but no further than the window system's coordinates reach.
    const auto toWindow = [this](int pixels) {
        const float v = std::floor(static_cast<float>(pixels) / m_pixelsPerPoint);
        return static_cast<int>(std::fmax(-32768.0f, std::fmin(32767.0f, v)));
    };
    SDL_WarpMouseInWindow(m_window, toWindow(p.x), toWindow(p.y));
    // The pointer is there now, whenever the window system reports the move.
    m_cursor = p;
}

void CSdlInputDevice::handleEvent(const SDL_Event& event, CInputBase* input) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat events change nothing: the key table makes its own repeats.
            if (event.key.repeat == 0)
                setKey(KeyCodeOfScancode(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID) break;  // touch comes as fingers
            m_cursor = {static_cast<int>(std::floor(event.button.x * m_pixelsPerPoint)),
                        static_cast<int>(std::floor(event.button.y * m_pixelsPerPoint))};
            setKey(MouseCode(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            m_cursor = {static_cast<int>(std::floor(event.motion.x * m_pixelsPerPoint)),
                        static_cast<int>(std::floor(event.motion.y * m_pixelsPerPoint))};
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            float step = event.wheel.preciseY;
            if (step == 0 && event.wheel.y != 0) step = static_cast<float>(event.wheel.y);
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) step = -step;
            if (!std::isfinite(step)) break;
            step = std::fmax(-MAX_WHEEL_STEP, std::fmin(MAX_WHEEL_STEP, step));
            // Fractions of a notch add up until they make a whole one.
            m_wheelRest += static_cast<int>(std::lround(step * NOTCH));
            while (m_wheelRest >= NOTCH) {
                m_wheelRest -= NOTCH;
                if (input) input->onWheel(1);
            }
            while (m_wheelRest <= -NOTCH) {
                m_wheelRest += NOTCH;
                if (input) input->onWheel(-1);
            }
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (!m_touch) break;
            // Finger positions are fractions of the window; contacts are in client pixels.
            const float fx = event.tfinger.x, fy = event.tfinger.y;
            if (!std::isfinite(fx) || !std::isfinite(fy)) break;
            const int x = static_cast<int>(
                std::floor(std::fmin(std::fmax(fx, 0.0f), 1.0f) * static_cast<float>(m_width)));
            const int y = static_cast<int>(
                std::floor(std::fmin(std::fmax(fy, 0.0f), 1.0f) * static_cast<float>(m_height)));
            const int64_t id = event.tfinger.fingerId;
            if (event.type == SDL_FINGERDOWN)
                m_touch->contactDown(id, x, y, m_now);
            else if (event.type == SDL_FINGERMOTION)
                m_touch->contactMove(id, x, y, m_now);
            else
                m_touch->contactUp(id, x, y, m_now);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                m_focus = true;
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                m_focus = false;
                releaseAll();
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                m_cursor = {-1, -1};
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (!m_controller && SDL_IsGameController(event.cdevice.which)) {
                m_controller = SDL_GameControllerOpen(event.cdevice.which);
                if (m_controller)
                    m_controllerId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller));
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (m_controller && event.cdevice.which == m_controllerId) {
                SDL_GameControllerClose(m_controller);
                m_controller = nullptr;
                m_controllerId = -1;
            }
            break;
        default:
            break;
    }
}

IInputDevice::CONTROLLER CSdlInputDevice::pollController(CControllerState& out) {
    if (!m_controller) return CONTROLLER_ABSENT;
    if (!SDL_GameControllerGetAttached(m_controller)) return CONTROLLER_LOST;
    out = CControllerState{};
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        const auto button = static_cast<SDL_GameControllerButton>(b);
        const int index = ButtonIndex(button);
        if (index >= 0 && SDL_GameControllerGetButton(m_controller, button)) out.buttons |= 1u << index;
    }
    using S = CControllerState;
    out.axes[S::AXIS_X] = Axis(m_controller, SDL_CONTROLLER_AXIS_LEFTX);
    out.axes[S::AXIS_Y] = Axis(m_controller, SDL_CONTROLLER_AXIS_LEFTY);
    // The triggers share one axis as on a joystick: left pulls it one way, right the other.
    out.axes[S::AXIS_Z] = (Axis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
                           Axis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) /
                          2;
    out.axes[S::AXIS_RX] = Axis(m_controller, SDL_CONTROLLER_AXIS_RIGHTX);
    out.axes[S::AXIS_RY] = Axis(m_controller, SDL_CONTROLLER_AXIS_RIGHTY);
    // The direction pad is the first hat, an angle clockwise from up in hundredths of a degree.
    const bool up = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool left = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const int dx = (right ? 1 : 0) - (left ? 1 : 0);
    const int dy = (down ? 1 : 0) - (up ? 1 : 0);
    if (dx != 0 || dy != 0) {
        static const uint32_t kAngles[3][3] = {
            {31500, 0, 4500},       // up-left, up, up-right
            {27000, 0xFFFF, 9000},  // left, centre, right
            {22500, 18000, 13500},  // down-left, down, down-right
        };
        out.hats[0] = kAngles[dy + 1][dx + 1];
    }
    return CONTROLLER_READ;
}

}  // namespace solvane
