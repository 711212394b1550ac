// Frame pacing on the system clock: 600 idle frames at 60 per second. Reports how far the frame
// intervals stray from 16.67 ms (mean, spread, worst) and the processor time an idle frame costs
// against its wall time, which shows that the wait sleeps instead of spinning.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <time.h>

#include <cmath>
#include <vector>

#include "app/Fps.h"
#include "platform/Clock.h"

namespace {

using namespace solvane;

double ThreadCpuMs() {
    return bench::CpuSeconds() * 1000.0;
}

void BM_IdleFramePacing(benchmark::State& state) {
    constexpr int kFrames = 600;
    CSystemClock clock;
    for (auto _ : state) {
        CFps fps;
        std::vector<uint64_t> times;
        times.reserve(kFrames + 1);
        const double cpuStart = ThreadCpuMs();
        const uint64_t wallStart = clock.now();
        for (int i = 0; i <= kFrames; ++i)
            times.push_back(fps.wait(clock));
        const double cpu = ThreadCpuMs() - cpuStart;
        const double wall = static_cast<double>(clock.now() - wallStart);
        double sum = 0, sumSquares = 0, worst = 0;
        for (int i = 1; i <= kFrames; ++i) {
            const double d = static_cast<double>(times[i] - times[i - 1]);
            sum += d;
            sumSquares += d * d;
            worst = std::fmax(worst, std::fabs(d - 1000.0 / 60.0));
        }
        const double mean = sum / kFrames;
        state.counters["interval_ms"] = mean;
        state.counters["spread_ms"] = std::sqrt(std::fmax(0.0, sumSquares / kFrames - mean * mean));
        state.counters["worst_off_ms"] = worst;
        state.counters["cpu_us_per_frame"] = cpu * 1000.0 / kFrames;
        // Processor time over wall time: near 0 when the waits sleep, near 1 when they spin.
        state.counters["x_cpu_of_wall"] = wall > 0 ? cpu / wall : 0;
    }
}
BENCHMARK(BM_IdleFramePacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
