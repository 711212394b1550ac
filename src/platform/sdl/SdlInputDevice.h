// The input device of a real window: SDL's keyboard, mouse, wheel and game-controller events kept
// as the key table the frame's sampling reads.
#pragma once

#include <SDL.h>

#include <bitset>
#include <cstdint>

#include "input/Input.h"
#include "input/MultiTouch.h"

namespace solvane {

class CSdlInputDevice : public IInputDevice {
public:
    CSdlInputDevice();
    ~CSdlInputDevice() override;
    CSdlInputDevice(const CSdlInputDevice&) = delete;
    CSdlInputDevice& operator=(const CSdlInputDevice&) = delete;

    // Call before the frame's events are handled, with the time of the last frame (which touch
    // contacts are stamped with): keys that went down and up again since the last frame were read
    // as down once, and are up from now on.
    // A device made while SDL's video runs (a game in a window) starts looking for game
    // controllers here from the second frame on: the search scans the system's input devices,
    // which the first picture need not wait for. SDL then announces every controller already
    // attached as an added device.
    void beginFrame(int64_t now = 0);
    // Whether the search for game controllers has started (and ends with the device).
    bool controllersStarted() const { return m_controllersStarted; }
    // Finger events go to `touch` (not owned; null: fingers are ignored).
    void setTouch(CMultiTouchBase* touch) { m_touch = touch; }
    // One event of the window. Whole wheel notches go to `input` (when given).
    void handleEvent(const SDL_Event& event, CInputBase* input);
    // The client area in pixels, and how many pixels one window coordinate covers (HiDPI).
    void setClientSize(int width, int height, float pixelsPerPoint);
    // The window the pointer is moved in (not owned; null: the pointer is never moved).
    void setWindow(SDL_Window* window) { m_window = window; }

    bool hasFocus() const override { return m_focus; }
    bool isKeyDown(int code) const override;
    CInputBase::CWindowPoint cursorPosition() const override { return m_cursor; }
    bool isInClient(CInputBase::CWindowPoint p) const override;
    CONTROLLER pollController(CControllerState& out) override;
    void movePointer(CInputBase::CWindowPoint p) override;

    // The virtual-key code of a physical key, -1 when it has none.
    static int KeyCodeOfScancode(SDL_Scancode scancode);
    // Controller buttons in the order the key codes 256 and up give them.
    static int ButtonIndex(SDL_GameControllerButton button);

private:
    void setKey(int code, bool down);
    void releaseAll();

    std::bitset<CInputBase::KEY_COUNT> m_down;
    std::bitset<CInputBase::KEY_COUNT> m_pushed;  // went down since the frame began
    std::bitset<CInputBase::KEY_COUNT> m_tapped;  // down and up again within one frame
    bool m_focus = true;
    CInputBase::CWindowPoint m_cursor{-1, -1};
    int m_width = 0;
    int m_height = 0;
    float m_pixelsPerPoint = 1.0f;
    SDL_Window* m_window = nullptr;
    // Wheel movement short of a whole notch, in 1/120 notch units, kept for the next event.
    int m_wheelRest = 0;
    CMultiTouchBase* m_touch = nullptr;
    int64_t m_now = 0;
    SDL_GameController* m_controller = nullptr;
    SDL_JoystickID m_controllerId = -1;
    bool m_findControllers = false;
    bool m_controllersStarted = false;
    int m_framesBegun = 0;
};

}  // namespace solvane
