// Gesture recognition over touch contacts, and gestures as synthetic key events.
#include "input/MultiTouch.h"

#include <algorithm>
#include <cstdlib>

namespace solvane {

namespace {
// Clamping to ±1000000 keeps differences such as x - firstX within about 2000000, far inside int.
int ClampPosition(int v) {
    return std::clamp(v, -CMultiTouchBase::MAX_POSITION, CMultiTouchBase::MAX_POSITION);
}

// Moves the contact and widens its bounding box. firstX, firstY and downTime keep the values set
// at contactDown, which flicks and long presses measure from.
void Record(CMultiTouchBase::CContact& c, int x, int y) {
    c.x = x;
    c.y = y;
    c.minX = std::min(c.minX, x);
    c.maxX = std::max(c.maxX, x);
    c.minY = std::min(c.minY, y);
    c.maxY = std::max(c.maxY, y);
}
}  // namespace

void CMultiTouchBase::contactDown(int64_t id, int x, int y, int64_t now) {
    const bool known = m_contacts.count(id) != 0;
    if (!known) {
        // A new id is refused at the configured maximum (when it is non-negative) or at
        // MAX_TRACKED. A repeated down for a known id is not refused; it restarts that contact's
        // history and start time instead.
        if (m_maxContacts >= 0 && m_contacts.size() >= static_cast<size_t>(m_maxContacts)) return;
        if (m_contacts.size() >= MAX_TRACKED) return;
    }
    x = ClampPosition(x);
    y = ClampPosition(y);
    // The aggregate order is x, y, downTime, firstX, firstY, minX, maxX, minY, maxY, so the box
    // starts as the single landing point.
    m_contacts[id] = CContact{x, y, now, x, y, x, x, y, y};
    const int64_t sincePrevious = now - m_lastDown;
    // This is updated even while the gesture is consumed, so the joining window always counts from
    // the latest finger that landed.
    m_lastDown = now;
    if (m_consumed) return;
    const size_t count = m_contacts.size();
    if (count == 1) {
        m_fingers = 1;
        m_gesturePoint = CInputBase::CWindowPoint{x, y};
    } else if (sincePrevious < MULTI_FINGER_MS) {
        m_fingers = static_cast<int>(count);
        m_gesturePoint = CInputBase::CWindowPoint{-1, -1};
    } else {
        return;  // too late to join the gesture
    }
    onPress(m_fingers);
}

void CMultiTouchBase::contactMove(int64_t id, int x, int y, int64_t) {
    auto it = m_contacts.find(id);
    if (it == m_contacts.end()) return;
    Record(it->second, ClampPosition(x), ClampPosition(y));
    // Only a single-finger gesture moves the gesture point; with several fingers it stays (-1,
    // -1).
    if (m_fingers == 1 && !m_consumed) {
        m_gesturePoint = CInputBase::CWindowPoint{it->second.x, it->second.y};
        onMove();
    }
}

void CMultiTouchBase::contactUp(int64_t id, int x, int y, int64_t now) {
    lift(id, true, x, y, now);
}

void CMultiTouchBase::cancelAll(int64_t now) {
    // Each lift erases the first entry, so the loop ends. Without a position the flick test is
    // skipped, but the last lift still calls onRelease.
    while (!m_contacts.empty())
        lift(m_contacts.begin()->first, false, -1, -1, now);
}

void CSolvaneTouch::setDisabled(bool on) {
    // Only the change from enabled to disabled cancels the synthetic input; disabling again does
    // nothing more.
    if (on && !m_disabled) m_input.cancelSynthetic();
    m_disabled = on;
}

void CSolvaneTouch::cancelAll(int64_t now) {
    CMultiTouch::cancelAll(now);
    // Lifting the contacts queued their releases; a cancelled gesture decides nothing.
    m_input.cancelSynthetic();
}

void CMultiTouchBase::lift(int64_t id, bool hasPosition, int x, int y, int64_t now) {
    auto it = m_contacts.find(id);
    if (it == m_contacts.end()) return;
    CContact& c = it->second;
    if (hasPosition) Record(c, ClampPosition(x), ClampPosition(y));
    bool flicked = false;
    // A flick needs one finger, an unconsumed gesture, a non-negative threshold and a lift within
    // FLICK_MS of that contact's own down time.
    if (hasPosition && !m_consumed && m_flickThreshold >= 0 && m_fingers == 1 &&
        now - c.downTime <= FLICK_MS) {
        const int dx = c.x - c.firstX;
        const int dy = c.y - c.firstY;
        const int ax = std::abs(dx);
        const int ay = std::abs(dy);
        // Horizontal wins only when strictly larger than vertical. With threshold 40, dx = 50 and
        // dy = -20 give a right flick. dx = 30 and dy = 30 fall through to the vertical test,
        // where 30 is not above 40, so there is no flick.
        if (ay < ax && ax > m_flickThreshold) {
            flicked = true;
            onFlick(dx > 0 ? DIRECTION_RIGHT : DIRECTION_LEFT);
        } else if (ay > m_flickThreshold) {
            flicked = true;
            onFlick(dy > 0 ? DIRECTION_DOWN : DIRECTION_UP);
        }
    }
    m_contacts.erase(id);  // `c` is gone from here on
    // Release and reset happen only when the last contact lifts. A flick stands in for the
    // release, so onFlick and onRelease never both fire for one gesture.
    if (!m_contacts.empty()) return;
    if (!flicked) onRelease(m_fingers);
    m_fingers = 0;
    m_consumed = false;
}

void CMultiTouchBase::check(int64_t now) {
    // A long-press setting of 0 turns recognition off. A gesture that gained a second finger is
    // never a long press.
    if (m_longPress == 0 || m_fingers != 1 || m_consumed || m_contacts.empty()) return;
    const CContact& c = m_contacts.begin()->second;
    if (now - c.downTime <= LONG_PRESS_MS) return;
    // The slop is measured from the current position to the box edges. A finger that went 20
    // pixels right and came back has maxX - x = 20, so it fails.
    if (c.maxX - c.x > LONG_PRESS_SLOP || c.x - c.minX > LONG_PRESS_SLOP || c.maxY - c.y > LONG_PRESS_SLOP ||
        c.y - c.minY > LONG_PRESS_SLOP) {
        return;
    }
    onLongPress();
    // Marking the gesture consumed makes the long press fire once and stops later flicks; the lift
    // still calls onRelease.
    m_consumed = true;
}

void CSolvaneTouch::onPress(int fingers) {
    if (m_disabled) return;
    if (fingers == 1) {
        // Only the one-finger press opens a synthetic batch. Later fingers reset the codes of
        // smaller counts, so a grown gesture does not also count as a click or a two-finger press.
        m_input.beginSynthetic();
        m_input.queueKey(CInputBase::CODE_LBUTTON, true);
        m_input.resetKey(CODE_TWO_FINGERS);
        m_input.resetKey(CODE_THREE_FINGERS);
        m_input.setMouse(gesturePoint());
    } else if (fingers == 2) {
        m_input.resetKey(CInputBase::CODE_LBUTTON);
        m_input.queueKey(CODE_TWO_FINGERS, true);
        m_input.resetKey(CODE_THREE_FINGERS);
    } else if (fingers >= 3) {
        m_input.resetKey(CInputBase::CODE_LBUTTON);
        m_input.queueKey(CODE_THREE_FINGERS, true);
        m_input.resetKey(CODE_TWO_FINGERS);
        if (fingers > 3) m_input.resetKey(CODE_THREE_FINGERS);
    }
}

void CSolvaneTouch::onMove() {
    if (m_disabled) return;
    m_input.setMouse(gesturePoint());
}

void CSolvaneTouch::onRelease(int fingers) {
    if (m_disabled) return;
    // Four or more fingers queue no release, but the batch is still committed.
    if (fingers == 1) m_input.queueKey(CInputBase::CODE_LBUTTON, false);
    if (fingers == 2) m_input.queueKey(CODE_TWO_FINGERS, false);
    if (fingers == 3) m_input.queueKey(CODE_THREE_FINGERS, false);
    m_input.commitSynthetic();
}

void CSolvaneTouch::onLongPress() {
    if (m_disabled) return;
    // The left button pressed by onPress is reset, so a long press does not also count as a click.
    m_input.resetKey(CInputBase::CODE_LBUTTON);
    m_input.queueClick(CODE_LONG_PRESS);
    m_input.commitSynthetic();
}

void CSolvaneTouch::onFlick(int direction) {
    if (m_disabled) return;
    // The table is indexed by the DIRECTION values 0 to 3. Any other direction queues nothing, but
    // the batch is still reset and committed.
    static constexpr int CODES[4] = {CODE_FLICK_UP, CODE_FLICK_RIGHT, CODE_FLICK_DOWN, CODE_FLICK_LEFT};
    if (direction >= 0 && direction < 4) m_input.queueClick(CODES[direction]);
    m_input.resetKey(CInputBase::CODE_LBUTTON);
    m_input.resetKey(CODE_TWO_FINGERS);
    m_input.commitSynthetic();
}

}  // namespace solvane
