// Touch contacts and the gestures read from them (tap, several fingers, long press, flicks), and
// the engine's mapping of those gestures onto synthetic key events. Back-ends feed the contacts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "input/InputBase.h"

namespace solvane {

class CMultiTouchBase {
public:
    // Later fingers join a gesture when they land less than this after the previous one.
    static constexpr int64_t MULTI_FINGER_MS = 500;
    static constexpr int64_t FLICK_MS = 500;        // a flick lasts at most this long
    static constexpr int64_t LONG_PRESS_MS = 1000;  // a long press lasts longer than this
    static constexpr int LONG_PRESS_SLOP = 10;      // pixels a long-pressed finger may wander
    static constexpr int DEFAULT_FLICK_THRESHOLD = 40;
    // Contacts tracked at most, whatever the configured maximum: a contact feed cannot grow the
    // table without bound.
    static constexpr size_t MAX_TRACKED = 32;
    // Positions are clamped to this magnitude, so distances never overflow.
    static constexpr int MAX_POSITION = 1000000;

    enum DIRECTION { DIRECTION_UP = 0, DIRECTION_RIGHT = 1, DIRECTION_DOWN = 2, DIRECTION_LEFT = 3 };

    // One contact in client pixels. The history is kept as what the gestures ask of it: its
    // first position and the box around every position so far.
    class CContact {
    public:
        int x = 0;
        int y = 0;
        int64_t downTime = 0;
        int firstX = 0;
        int firstY = 0;
        int minX = 0;
        int maxX = 0;
        int minY = 0;
        int maxY = 0;
    };
    using CONTACTS = std::map<int64_t, CContact>;

    virtual ~CMultiTouchBase() = default;
    // Whether the system has a touch device contacts come from; none unless a back-end says so.
    virtual bool available() const { return false; }

    // Per frame: recognises a long press.
    virtual void check(int64_t now);
    // (-1, -1) while several fingers make the gesture.
    virtual CInputBase::CWindowPoint gesturePoint() const { return m_gesturePoint; }
    virtual size_t contactCount() const { return m_contacts.size(); }
    virtual CONTACTS contacts() const { return m_contacts; }
    virtual void setLongPress(int on) { m_longPress = on; }
    // Negative: no limit.
    virtual void setMaxContacts(int n) { m_maxContacts = n; }
    // Negative: no flicks.
    virtual void setFlickThreshold(int pixels) { m_flickThreshold = pixels; }
    virtual void contactDown(int64_t id, int x, int y, int64_t now);
    virtual void contactMove(int64_t id, int x, int y, int64_t now);
    // Lifts every contact. A cancelled contact has no last position, so it never flicks.
    virtual void cancelAll(int64_t now);
    virtual void contactUp(int64_t id, int x, int y, int64_t now);

    // Gesture events.
    virtual void onPress(int fingers) { (void)fingers; }
    virtual void onLongPress() {}
    virtual void onMove() {}
    virtual void onRelease(int fingers) { (void)fingers; }
    virtual void onFlick(int direction) { (void)direction; }

    int fingers() const { return m_fingers; }
    bool consumed() const { return m_consumed; }

private:
    void lift(int64_t id, bool hasPosition, int x, int y, int64_t now);

    CONTACTS m_contacts;
    CInputBase::CWindowPoint m_gesturePoint{-1, -1};
    int m_fingers = 0;
    int64_t m_lastDown = 0;
    int m_maxContacts = -1;
    int m_longPress = 0;
    int m_flickThreshold = DEFAULT_FLICK_THRESHOLD;
    bool m_consumed = false;
};

class CMultiTouch : public CMultiTouchBase {
public:
    // The back-end says whether the system has a touch device it can feed contacts from.
    bool available() const override { return m_available; }
    void setAvailable(bool on) { m_available = on; }

private:
    bool m_available = false;
};

// Gestures become synthetic key events: one finger is the left button (decided when it lifts),
// two fingers code 139, three code 140, a long press 143, flicks 151 up, 152 right, 153 down and
// 154 left.
class CSolvaneTouch : public CMultiTouch {
public:
    static constexpr int CODE_TWO_FINGERS = 139;
    static constexpr int CODE_THREE_FINGERS = 140;
    static constexpr int CODE_LONG_PRESS = 143;
    static constexpr int CODE_FLICK_UP = 151;
    static constexpr int CODE_FLICK_RIGHT = 152;
    static constexpr int CODE_FLICK_DOWN = 153;
    static constexpr int CODE_FLICK_LEFT = 154;

    // The input object is not owned and must outlive the touch object.
    explicit CSolvaneTouch(CInputBase& input) : m_input(input) {}

    // While disabled (a modal dialog is open) gestures produce no key events. Disabling ends a
    // gesture's synthetic input, so that keyboard and mouse keep working meanwhile.
    void setDisabled(bool on);
    bool disabled() const { return m_disabled; }
    void cancelAll(int64_t now) override;

    void onPress(int fingers) override;
    void onLongPress() override;
    void onMove() override;
    void onRelease(int fingers) override;
    void onFlick(int direction) override;

private:
    CInputBase& m_input;
    bool m_disabled = false;
};

}  // namespace solvane
