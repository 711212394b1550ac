// The engine's input object and its one-frame override table.
#include "input/SolvaneInput.h"

namespace solvane {

void CSolvaneInput::update(int64_t now) {
    CInput::update(now);
    // The base update runs first, so the table is cleared last: queries until the next update see
    // only entries set after this call.
    m_override.fill(0);
}

bool CSolvaneInput::overridden(int code, int bit, bool& answer) const {
    // An entry of 0 falls through to the device. Any other entry answers, so an entry of only
    // OVERRIDE_ON (1) makes every query for that code false.
    if (!validCode(code) || m_override[code] == 0) return false;
    answer = (m_override[code] & bit) != 0;
    return true;
}

bool CSolvaneInput::isPushed(int code) {
    bool r = false;
    return overridden(code, OVERRIDE_PUSHED, r) ? r : CInput::isPushed(code);
}

bool CSolvaneInput::isDown(int code) {
    bool r = false;
    return overridden(code, OVERRIDE_DOWN, r) ? r : CInput::isDown(code);
}

bool CSolvaneInput::isFirstPush(int code) {
    bool r = false;
    return overridden(code, OVERRIDE_FIRST_PUSH, r) ? r : CInput::isFirstPush(code);
}

bool CSolvaneInput::isReleased(int code) {
    bool r = false;
    return overridden(code, OVERRIDE_RELEASED, r) ? r : CInput::isReleased(code);
}

bool CSolvaneInput::isDecided(int code) {
    bool r = false;
    return overridden(code, OVERRIDE_DECIDED, r) ? r : CInput::isDecided(code);
}

void CSolvaneInput::setOverride(int code, int entry) {
    // A code outside the table is dropped without a sign to the caller.
    if (validCode(code)) m_override[code] = entry;
}

void CSolvaneInput::setOverrideAll(int entry) { m_override.fill(entry); }

bool CSolvaneInput::overrideKey(int key, int status) {
    // Example: status 6 gives (6 & 63) | 1 = 7, so pushed and down are true and the other three
    // queries are false.
    const int entry = status == -1 ? 0 : ((status & 63) | OVERRIDE_ON);
    if (key == -1) {
        setOverrideAll(entry);
        return false;
    }
    // A refused key leaves the table as it was.
    if (!validKey(key)) return true;
    m_override[key] = entry;
    return false;
}

}  // namespace solvane
