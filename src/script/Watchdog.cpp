// The watchdogs' clock and settings.
#include "script/Watchdog.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <variant>

#include "base/DynamicVariables.h"

namespace solvane::Watchdog {

namespace {

// About 30 years: a time this long is as good as none, and the sums stay far from wrapping.
constexpr double MAX_SECONDS = 1e9;

}  // namespace

uint64_t NowMicros() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

uint64_t Micros(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    if (seconds > MAX_SECONDS) seconds = MAX_SECONDS;
    const uint64_t micros = static_cast<uint64_t>(std::llround(seconds * 1e6));
    return micros > 0 ? micros : 1;
}

uint64_t SecondsSetting(const CDynamicVariables& settings, const std::string& name, double fallback) {
    double seconds = 0;
    if (settings.has(name)) {
        std::string text;
        try {
            text = settings.getString(name);
        } catch (const std::bad_variant_access&) {
            // Set from code as a whole number of seconds.
            try {
                seconds = settings.getInt(name);
            } catch (const std::bad_variant_access&) {
            }
        }
        size_t begin = text.find_first_not_of(" \t");
        size_t end = text.find_last_not_of(" \t");
        if (begin != std::string::npos) {
            const char* first = text.data() + begin;
            const char* last = text.data() + end + 1;
            double parsed = 0;
            const auto [stop, error] = std::from_chars(first, last, parsed);
            if (error == std::errc() && stop == last) seconds = parsed;
        }
    }
    const uint64_t micros = Micros(seconds);
    return micros > 0 ? micros : Micros(fallback);
}

}  // namespace solvane::Watchdog
