// The device-independent half of input polling: each frame it reads keyboard, mouse and controller
// through an input device back-end and turns what it reads into key states with edges.
#pragma once

#include <array>
#include <cstdint>

#include "input/InputBase.h"

namespace solvane {

// What the frame's sampling needs from a platform: a windowed back-end reads the real devices,
// the headless one replays scripted input.
class IInputDevice {
public:
    // One controller reading. Axes run from -1000 to 1000; a hat is an angle in hundredths of a
    // degree clockwise from up, or 0xFFFF in the low word when centred.
    class CControllerState {
    public:
        enum AXIS {
            AXIS_X, AXIS_Y, AXIS_Z, AXIS_RX, AXIS_RY, AXIS_RZ, AXIS_SLIDER0, AXIS_SLIDER1, AXIS_COUNT
        };
        static constexpr int BUTTON_COUNT = 32;
        static constexpr int HAT_COUNT = 4;
        static constexpr uint32_t HAT_CENTRED = 0xFFFF;

        uint32_t buttons = 0;  // bit n = button n
        std::array<int32_t, AXIS_COUNT> axes{};
        std::array<uint32_t, HAT_COUNT> hats{HAT_CENTRED, HAT_CENTRED, HAT_CENTRED, HAT_CENTRED};
    };
    enum CONTROLLER {
        CONTROLLER_ABSENT = 0,
        CONTROLLER_LOST = 1,  // the back-end re-acquires it; nothing was read this time
        CONTROLLER_READ = 2,
    };

    virtual ~IInputDevice() = default;
    // True when the engine's window has the keyboard focus; otherwise no query answers true.
    virtual bool hasFocus() const = 0;
    // The physical state of a key or mouse button by virtual-key code (0-255).
    virtual bool isKeyDown(int code) const = 0;
    // True when the system exchanges the left and the right button and reports physical buttons.
    virtual bool swapsMouseButtons() const { return false; }
    // The pointer in client coordinates of the game window.
    virtual CInputBase::CWindowPoint cursorPosition() const = 0;
    // True when a point in client coordinates lies inside the game window's client area.
    virtual bool isInClient(CInputBase::CWindowPoint p) const = 0;
    // Reads the game controller, when one is attached.
    virtual CONTROLLER pollController(CControllerState& out) {
        (void)out;
        return CONTROLLER_ABSENT;
    }
    // Moves the system pointer to a point in client coordinates.
    virtual void movePointer(CInputBase::CWindowPoint p) { (void)p; }
};

class CInput : public CInputBase {
public:
    // The key that reloads the script while a log is open.
    static constexpr int CODE_F5 = 116;
    static constexpr int CONTROLLER_FIRST = 256;
    static constexpr int CONTROLLER_AXIS_FIRST = 288;
    static constexpr int CONTROLLER_HAT_FIRST = 304;

    // The device is not owned and must outlive the input object.
    explicit CInput(IInputDevice& device);

    void update(int64_t now) override;

    bool isPushed(int code) override;
    bool isDown(int code) override;
    bool isFirstPush(int code) override;
    bool isReleased(int code) override;
    bool isDecided(int code) override;

    bool isMouseInClient() override;
    CMousePoint getMousePoint() override;
    CWindowPoint getWindowMousePoint() override;
    void setMouse(CWindowPoint windowPoint) override;

    // Moves the system pointer to a logical point.
    void movePointer(float x, float y);

    // Bit n set: controller code 256 + n is down.
    static uint64_t ControllerDownMask(const IInputDevice::CControllerState& s);

    IInputDevice& device() { return m_device; }

private:
    // The state a query sees: none without the focus, and the buttons only inside the client area.
    bool visible(int code);
    void sampleMouse();
    void consumeWheel(int code);

    IInputDevice& m_device;
    bool m_mouseSampled = false;
};

}  // namespace solvane
