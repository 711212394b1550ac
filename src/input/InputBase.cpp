// The key-state table, its synthetic queues and the coordinate mapping.
#include "input/InputBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvane {

namespace {

// NaN is the only value unequal to itself, so it maps to 0. Infinities and huge values clamp to
// the int limits, for example 3e9 gives 2147483647, so the cast never sees an out-of-range value.
int ClampToInt(double v) {
    if (!(v == v)) return 0;  // NaN
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}
}  // namespace

CInputBase::CInputBase() = default;

CInputBase::~CInputBase() = default;

// Only key codes 0-255 have queues; controller states are left alone here. A counter of -1 (begun
// but not committed) is not decremented, so the devices stay suspended until commit.
void CInputBase::update(int64_t) {
    for (int code = 0; code < KEY_COUNT; ++code) {
        auto& q = m_queue[code];
        if (q.empty()) continue;
        m_state[code] = q.front();
        q.pop_front();
    }
    if (m_synthetic > 0) --m_synthetic;
}

// Only the states are reset; push times and queued entries stay.
void CInputBase::clearStates() {
    m_state.fill(STATE_UP);
}

bool CInputBase::isPushed(int code) {
    const int s = state(code);
    return s == STATE_PUSHED || s == STATE_REPEAT;
}

bool CInputBase::isDown(int code) {
    const int s = state(code);
    return s == STATE_PUSHED || s == STATE_HELD || s == STATE_REPEAT;
}

bool CInputBase::isFirstPush(int code) {
    return state(code) == STATE_PUSHED;
}

bool CInputBase::isReleased(int code) {
    return state(code) == STATE_RELEASED;
}

// Any nonzero counter counts as synthetic, including -1 between begin and commit.
bool CInputBase::isDecided(int code) {
    return m_synthetic != 0 ? isReleased(code) : isFirstPush(code);
}

bool CInputBase::isMouseInRect(float left, float top, float right, float bottom) {
    const CMousePoint p = getMousePoint();
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool CInputBase::isMouseInClient() {
    return true;
}

CInputBase::CMousePoint CInputBase::getMousePoint() {
    return m_mouse;
}

CInputBase::CWindowPoint CInputBase::getWindowMousePoint() {
    return m_windowMouse;
}

// Each offset is checked on its own: a non-finite x keeps the old x while a finite y is still
// taken.
void CInputBase::setScale(float scale) {
    if (std::isfinite(scale) && scale > 0) m_scale = scale;
}

void CInputBase::setOffsets(float x, float y) {
    if (std::isfinite(x)) m_offsetX = x;
    if (std::isfinite(y)) m_offsetY = y;
}

// The queues are not cleared here, so entries queued before begin still play.
void CInputBase::beginSynthetic() {
    clearStates();
    m_synthetic = -1;
}

// Controller codes have no queue and are refused. Past 64 entries the oldest is dropped.
void CInputBase::queueState(int code, int state) {
    if (!validKey(code)) return;
    auto& q = m_queue[code];
    q.push_back(state);
    while (q.size() > MAX_QUEUE)
        q.pop_front();
}

// Two entries make the edge last exactly one frame before the key settles held or up.
void CInputBase::queueKey(int code, bool down) {
    queueState(code, down ? STATE_PUSHED : STATE_RELEASED);
    queueState(code, down ? STATE_HELD : STATE_UP);
}

void CInputBase::queueClick(int code) {
    queueState(code, STATE_PUSHED);
    queueState(code, STATE_RELEASED);
    queueState(code, STATE_UP);
}

// The single up entry makes the next update set the state to up.
void CInputBase::resetKey(int code) {
    if (!validKey(code)) return;
    m_queue[code].clear();
    queueState(code, STATE_UP);
}

void CInputBase::setMouse(CWindowPoint windowPoint) {
    m_windowMouse = windowPoint;
    m_mouse = logicalFromWindow(windowPoint);
}

void CInputBase::cancelSynthetic() {
    if (m_synthetic == 0) return;
    for (auto& queue : m_queue)
        queue.clear();
    clearStates();
    m_synthetic = 0;
}

// The counter becomes the longest queue plus one. For example, queues of 1 and 3 give 4: three
// frames play entries and one more frame passes before the devices are read. Empty queues still
// give 1. Committing again while counting keeps the larger count.
void CInputBase::commitSynthetic() {
    size_t longest = 0;
    for (const auto& q : m_queue)
        longest = std::max(longest, q.size());
    m_synthetic = std::max(m_synthetic, static_cast<int>(longest));
    if (m_synthetic >= 0) ++m_synthetic;
}

// The state is set directly, not queued, and a delta of zero changes nothing. No update clears it,
// because wheel codes have no queue entries.
void CInputBase::onWheel(int delta) {
    if (delta > 0) m_state[CODE_WHEEL_UP] = STATE_PUSHED;
    if (delta < 0) m_state[CODE_WHEEL_DOWN] = STATE_PUSHED;
}

CInputBase::CMousePoint CInputBase::logicalFromWindow(CWindowPoint p) const {
    return CMousePoint{(static_cast<float>(p.x) - m_offsetX) * m_scale,
                       (static_cast<float>(p.y) - m_offsetY) * m_scale};
}

// This is computed in double before flooring. With offset 10 and scale 2, logical 41 gives 41/2+10
// = 30.5, which floors to 30, and window 30 maps back to logical 40.
CInputBase::CWindowPoint CInputBase::windowFromLogical(float x, float y) const {
    return CWindowPoint{ClampToInt(std::floor(static_cast<double>(x) / m_scale + m_offsetX)),
                        ClampToInt(std::floor(static_cast<double>(y) / m_scale + m_offsetY))};
}

// When pushed at 1000 with a delay of 500, a read at 1500 gives held (1500 < 1500 is false) and
// any read from 1501 on gives repeat. Down after released starts a new push.
int CInputBase::NextState(int prev, bool down, int64_t& pushTime, int64_t now, int repeatDelay) {
    if (down) {
        if (prev == STATE_UP || prev == STATE_RELEASED) {
            pushTime = now;
            return STATE_PUSHED;
        }
        return pushTime + repeatDelay < now ? STATE_REPEAT : STATE_HELD;
    }
    return (prev == STATE_PUSHED || prev == STATE_HELD || prev == STATE_REPEAT) ? STATE_RELEASED : STATE_UP;
}

}  // namespace solvane
