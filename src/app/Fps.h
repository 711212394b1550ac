// Frame pacing: each frame waits for its place on a schedule of the target rate; a late frame is
// updated without being drawn, and a stall of a second or more starts the schedule afresh instead
// of racing through the frames it missed.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace solvane {

class CFps {
public:
    static constexpr int DEFAULT_TARGET = 60;
    static constexpr uint64_t STALL_MS = 1000;

    // A target of 0 or less means DEFAULT_TARGET.
    explicit CFps(int target = DEFAULT_TARGET) { setTarget(target); }

    void setTarget(int target);
    int target() const { return m_target; }
    float interval() const { return m_interval; }

    // Waits, through the clock, until the next frame is due and returns the frame's time. Until
    // the next call, skipRender() tells whether this frame came too late to be drawn.
    uint64_t wait(IClock& clock);
    bool skipRender() const { return m_skipRender; }
    // While set, frames follow each other without waiting (the engine fast-forwards).
    void setNoWait(bool on) { m_noWait = on; }
    bool noWait() const { return m_noWait; }

private:
    int m_target = DEFAULT_TARGET;
    float m_interval = 1000.0f / DEFAULT_TARGET;
    uint64_t m_frameTime = 0;
    uint64_t m_reference = 0;  // 0: no reference yet
    float m_schedule = 0;      // milliseconds carried from frame to frame
    bool m_skipRender = false;
    bool m_noWait = false;
};

}  // namespace solvane
