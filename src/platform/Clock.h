// The millisecond clock the frame loop paces by, and a sleep that gives the core away; tests and
// headless runs put their own clock in its place.
#pragma once

#include <cstdint>

namespace solvane {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds on a clock that never goes back.
    virtual uint64_t now() = 0;
    virtual void sleep(uint32_t ms) = 0;
};

// CLOCK_MONOTONIC; the sleep blocks the thread instead of spinning.
class CSystemClock : public IClock {
public:
    uint64_t now() override;
    void sleep(uint32_t ms) override;
};

}  // namespace solvane
