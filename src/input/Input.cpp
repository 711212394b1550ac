// Device polling: physical key, button and controller states become edge states once per frame.
#include "input/Input.h"

namespace solvane {

namespace {
// The axis directions of controller codes 288-303, in code order: axis and whether it is the
// positive direction.
struct TAxisDirection {
    int axis;
    bool positive;
};
using AXIS = IInputDevice::CControllerState::AXIS;
constexpr TAxisDirection AXIS_CODES[16] = {
    {AXIS::AXIS_X, false},       {AXIS::AXIS_Y, false},       {AXIS::AXIS_X, true},
    {AXIS::AXIS_Y, true},        {AXIS::AXIS_Z, false},       {AXIS::AXIS_Z, true},
    {AXIS::AXIS_RX, false},      {AXIS::AXIS_RY, false},      {AXIS::AXIS_RX, true},
    {AXIS::AXIS_RY, true},       {AXIS::AXIS_RZ, false},      {AXIS::AXIS_RZ, true},
    {AXIS::AXIS_SLIDER0, false}, {AXIS::AXIS_SLIDER0, true},  {AXIS::AXIS_SLIDER1, false},
    {AXIS::AXIS_SLIDER1, true},
};
constexpr int32_t AXIS_THRESHOLD = 499;

// A hat's direction among its four codes (left, up, right, down), or -1 when centred.
int HatDirection(uint32_t angle) {
    if ((angle & 0xFFFF) == IInputDevice::CControllerState::HAT_CENTRED) return -1;
    if (angle >= 31500 || angle < 4500) return 1;
    if (angle < 13500) return 2;
    if (angle < 22500) return 3;
    return 0;
}
}  // namespace

CInput::CInput(IInputDevice& device) : m_device(device) {}

void CInput::update(int64_t now) {
    m_mouseSampled = false;
    if (syntheticCounter() != 0) {
        CInputBase::update(now);
        return;
    }
    const bool swap = m_device.swapsMouseButtons();
    for (int code = 0; code < KEY_COUNT; ++code) {
        // The wheel is not polled: the window sets its codes when a notch arrives.
        if (code == CODE_WHEEL_UP || code == CODE_WHEEL_DOWN) continue;
        int physical = code;
        if (swap && code == CODE_LBUTTON) physical = CODE_RBUTTON;
        if (swap && code == CODE_RBUTTON) physical = CODE_LBUTTON;
        const bool down = m_device.isKeyDown(physical);
        setRawState(code, NextState(rawState(code), down, pushTime(code), now, getRepeatDelay()));
    }
    IInputDevice::CControllerState controller;
    if (m_device.pollController(controller) != IInputDevice::CONTROLLER_READ) return;
    const uint64_t mask = ControllerDownMask(controller);
    for (int n = 0; n < CODE_COUNT - CONTROLLER_FIRST; ++n) {
        const int code = CONTROLLER_FIRST + n;
        const bool down = (mask >> n) & 1;
        setRawState(code, NextState(rawState(code), down, pushTime(code), now, getRepeatDelay()));
    }
}

uint64_t CInput::ControllerDownMask(const IInputDevice::CControllerState& s) {
    uint64_t mask = s.buttons;
    for (int i = 0; i < 16; ++i) {
        const int32_t v = s.axes[AXIS_CODES[i].axis];
        const bool down = AXIS_CODES[i].positive ? v > AXIS_THRESHOLD : v < -AXIS_THRESHOLD;
        if (down) mask |= uint64_t{1} << (CONTROLLER_AXIS_FIRST - CONTROLLER_FIRST + i);
    }
    for (int h = 0; h < IInputDevice::CControllerState::HAT_COUNT; ++h) {
        const int dir = HatDirection(s.hats[h]);
        if (dir >= 0) mask |= uint64_t{1} << (CONTROLLER_HAT_FIRST - CONTROLLER_FIRST + 4 * h + dir);
    }
    return mask;
}

bool CInput::visible(int code) {
    if (!validCode(code) || !m_device.hasFocus()) return false;
    if (code == CODE_LBUTTON || code == CODE_RBUTTON) return isMouseInClient();
    return true;
}

// A wheel notch is one event, not a held key: whoever reads it first takes it.
void CInput::consumeWheel(int code) {
    if (code == CODE_WHEEL_UP || code == CODE_WHEEL_DOWN) setRawState(code, STATE_UP);
}

bool CInput::isPushed(int code) {
    if (!visible(code)) return false;
    const bool r = CInputBase::isPushed(code);
    consumeWheel(code);
    return r;
}

bool CInput::isDown(int code) {
    if (!visible(code)) return false;
    const bool r = CInputBase::isDown(code);
    consumeWheel(code);
    return r;
}

bool CInput::isFirstPush(int code) {
    if (!visible(code)) return false;
    const bool r = CInputBase::isFirstPush(code);
    consumeWheel(code);
    return r;
}

bool CInput::isReleased(int code) { return visible(code) && CInputBase::isReleased(code); }

bool CInput::isDecided(int code) {
    return syntheticCounter() != 0 ? CInput::isReleased(code) : CInput::isFirstPush(code);
}

void CInput::sampleMouse() {
    // Synthetic input owns the pointer until it has played out, as it owns the keys.
    if (m_mouseSampled || syntheticCounter() != 0) return;
    m_mouseSampled = true;
    if (m_device.hasFocus()) {
        m_windowMouse = m_device.cursorPosition();
        m_mouse = logicalFromWindow(m_windowMouse);
    } else {
        m_windowMouse = CWindowPoint{-1, -1};
        m_mouse = CMousePoint{-1, -1};
    }
}

bool CInput::isMouseInClient() {
    sampleMouse();
    return m_device.hasFocus() && m_device.isInClient(m_windowMouse);
}

CInputBase::CMousePoint CInput::getMousePoint() {
    sampleMouse();
    return m_mouse;
}

CInputBase::CWindowPoint CInput::getWindowMousePoint() {
    sampleMouse();
    return m_windowMouse;
}

void CInput::setMouse(CWindowPoint windowPoint) {
    CInputBase::setMouse(windowPoint);
    m_mouseSampled = true;
}

void CInput::movePointer(float x, float y) { m_device.movePointer(windowFromLogical(x, y)); }

}  // namespace solvane
