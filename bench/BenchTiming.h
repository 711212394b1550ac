// Timing helpers of the benchmarks: thread processor time, so that other processes on a busy
// machine do not change the ratios a benchmark reports.
#pragma once

#include <time.h>

namespace solvane::bench {

inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processor time `work` takes on this thread.
inline double SecondsOf(auto&& work) {
    const double start = CpuSeconds();
    work();
    return CpuSeconds() - start;
}

}  // namespace solvane::bench
