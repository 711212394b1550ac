// The per-frame table of key states with edges, the synthetic-event queues that touch gestures feed,
// and the mapping between window and logical screen coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace solvane {

class CInputBase {
public:
    // Key states, one per code.
    enum STATE {
        STATE_UP = 0,
        STATE_PUSHED = 1,  // went down this frame
        STATE_HELD = 2,
        STATE_REPEAT = 3,    // held past the repeat delay
        STATE_RELEASED = 4,  // went up this frame
    };

    // Codes: 0-255 are Windows virtual-key codes (1 left button, 2 right button, 13 Enter, ...),
    // 256-319 the controller inputs.
    static constexpr int KEY_COUNT = 256;
    static constexpr int CODE_COUNT = 320;
    static constexpr int CODE_LBUTTON = 1;
    static constexpr int CODE_RBUTTON = 2;
    static constexpr int CODE_ENTER = 13;
    static constexpr int CODE_ALT = 18;
    static constexpr int CODE_WHEEL_UP = 136;
    static constexpr int CODE_WHEEL_DOWN = 137;
    static constexpr int DEFAULT_REPEAT_DELAY = 500;
    // Entries a single code's queue holds at most; older entries give way, so the latest state a
    // flood of events asked for is still the one reached.
    static constexpr size_t MAX_QUEUE = 64;

    class CMousePoint {
    public:
        float x = 0;
        float y = 0;
    };
    class CWindowPoint {
    public:
        int x = 0;
        int y = 0;
    };

    CInputBase();
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;
    virtual ~CInputBase();

    // Once per frame, with the current time in ms: the next queued state of every code plays out.
    virtual void update(int64_t now);
    virtual void clearStates();

    // Queries; codes outside 0-319 answer false.
    virtual bool isPushed(int code);     // pushed this frame or repeating
    virtual bool isDown(int code);       // pushed, held or repeating
    virtual bool isFirstPush(int code);  // pushed this frame
    virtual bool isReleased(int code);   // released this frame
    // While synthetic input plays, a decision is the release (a finger lifting); otherwise the push.
    virtual bool isDecided(int code);

    // Bounds inclusive, in logical coordinates.
    virtual bool isMouseInRect(float left, float top, float right, float bottom);
    virtual bool isMouseInClient();
    virtual CMousePoint getMousePoint();
    virtual CWindowPoint getWindowMousePoint();

    virtual int getRepeatDelay() const { return m_repeatDelay; }
    virtual float getScale() const { return m_scale; }
    virtual float getOffsetX() const { return m_offsetX; }
    virtual float getOffsetY() const { return m_offsetY; }
    virtual void setRepeatDelay(int ms) { m_repeatDelay = ms; }
    // A scale that is not a positive finite number is ignored: every conversion divides by it.
    virtual void setScale(float scale);
    virtual void setOffsets(float x, float y);

    // Synthetic input: begin clears every state and suspends the devices until commit has been
    // called and the queues have drained plus one frame.
    virtual void beginSynthetic();
    virtual void queueKey(int code, bool down);  // down: pushed then held; up: released then up
    virtual void queueClick(int code);           // pushed, released, up
    virtual void resetKey(int code);             // drops what is queued and goes up
    virtual void setMouse(CWindowPoint windowPoint);
    virtual void commitSynthetic();
    // Ends synthetic input at once: what is queued is dropped, every state goes up and the devices
    // are read again from the next frame (a dialog took the touch away in mid-gesture).
    virtual void cancelSynthetic();

    // The window reports one wheel notch: positive up (code 136), negative down (code 137).
    void onWheel(int delta);

    // Coordinate mapping: logical = (window - offset) * scale, and back.
    CMousePoint logicalFromWindow(CWindowPoint p) const;
    // Floors and clamps to the int range, so script-given far-away points stay representable.
    CWindowPoint windowFromLogical(float x, float y) const;

    int state(int code) const { return validCode(code) ? m_state[code] : STATE_UP; }
    int syntheticCounter() const { return m_synthetic; }
    size_t queueLength(int code) const { return validKey(code) ? m_queue[code].size() : 0; }

    static bool validCode(int code) { return code >= 0 && code < CODE_COUNT; }
    static bool validKey(int code) { return code >= 0 && code < KEY_COUNT; }

protected:
    // The state a code moves to when its physical key is read as down or up at time `now`;
    // `pushTime` is set when the key goes down.
    static int NextState(int prev, bool down, int64_t& pushTime, int64_t now, int repeatDelay);
    void queueState(int code, int state);
    int rawState(int code) const { return m_state[code]; }
    void setRawState(int code, int state) { m_state[code] = state; }
    int64_t& pushTime(int code) { return m_pushTime[code]; }

    // The last mouse position, logical and in window coordinates.
    CMousePoint m_mouse;
    CWindowPoint m_windowMouse;

private:
    std::array<int, CODE_COUNT> m_state{};
    std::array<int64_t, CODE_COUNT> m_pushTime{};
    int m_repeatDelay = DEFAULT_REPEAT_DELAY;
    float m_scale = 1.0f;
    float m_offsetX = 0;
    float m_offsetY = 0;
    // -1 from begin until commit; then the frames still to play; 0 when the devices are read.
    int m_synthetic = 0;
    std::array<std::deque<int>, KEY_COUNT> m_queue;
};

}  // namespace solvane
