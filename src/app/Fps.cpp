// The pacing decisions of one frame.
#include "app/Fps.h"

#include <cmath>

namespace solvane {

void CFps::setTarget(int target) {
    m_target = target > 0 ? target : DEFAULT_TARGET;
    m_interval = 1000.0f / static_cast<float>(m_target);
}

uint64_t CFps::wait(IClock& clock) {
    const uint64_t now = clock.now();
    m_frameTime = now;
    if (m_noWait) {
        // Fast-forwarding: the schedule starts again when waiting resumes.
        m_reference = 0;
        m_skipRender = false;
        return m_frameTime;
    }
    if (m_reference == 0 || now < m_reference) {
        m_reference = now;
        m_skipRender = false;
        return m_frameTime;
    }
    if (now - m_reference >= STALL_MS) {
        m_schedule = 0;
        m_skipRender = false;
        m_noWait = false;
        m_reference = now;
        m_interval = 1000.0f / static_cast<float>(m_target);
        return m_frameTime;
    }
    const float due = m_interval + m_schedule;
    const float rest = due - static_cast<float>(now - m_reference);
    if (rest < 0) {
        // Late: the frame runs at once and is not drawn; the schedule keeps its place, so the
        // following frames catch up.
        m_schedule = due;
        m_skipRender = true;
    } else if (rest < 1) {
        m_reference = now;
        m_schedule = rest;
    } else {
        const uint32_t ms = static_cast<uint32_t>(std::floor(rest));
        clock.sleep(ms);
        const uint64_t after = clock.now();
        m_reference = after;
        m_frameTime = after;
        // An oversleep shortens the next wait.
        m_schedule = rest - static_cast<float>(after - now);
        m_skipRender = false;
    }
    return m_frameTime;
}

}  // namespace solvane
