// Real time for the guards against script that never gives the frame back: a monotonic clock that
// the headless virtual clock does not replace, and the settings that give the guards' times.
#pragma once

#include <cstdint>
#include <string>

namespace solvane {

class CDynamicVariables;

namespace Watchdog {

// "No deadline": later than any time the clock reaches.
constexpr uint64_t NEVER = UINT64_MAX;

// Microseconds on the monotonic clock.
uint64_t NowMicros();
// Seconds (fractions allowed) as microseconds; not positive or not finite gives 0, and very long
// times are held at a bound far beyond any run.
uint64_t Micros(double seconds);
// `a + b`, held at NEVER instead of wrapping.
inline uint64_t After(uint64_t a, uint64_t b) {
    return b > NEVER - a ? NEVER : a + b;
}
// The setting `name` (a text of seconds, e.g. "2" or "0.25") in microseconds; `fallback` seconds
// when it is missing, not a number, not positive or not finite.
uint64_t SecondsSetting(const CDynamicVariables& settings, const std::string& name, double fallback);

}  // namespace Watchdog
}  // namespace solvane
