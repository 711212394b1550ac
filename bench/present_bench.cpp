// The software renderer's present: a 1280 x 720 logical screen scaled bilinearly into a 1920 x 1080
// window frame when every row changed (with the widest kernels and with SSE2), when nothing
// changed (only the rows are compared), and copied at 1:1; each against memcpy of the 1920 x 1080
// frame's bytes measured in the same run.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "render/software/ScaledPresent.h"

namespace {

using namespace solvane;
using bench::SecondsOf;

constexpr int LW = 1280, LH = 720;

// The baseline, measured once in this process: the best of a few copies of a 1920 x 1080 frame.
double MemcpyBaselineSeconds() {
    static const double best = [] {
        const size_t bytes = size_t(1920) * 1080 * 4;
        std::vector<uint8_t> from(bytes, 1), to(bytes);
        double b = 1e9;
        for (int round = 0; round < 20; ++round)
            b = std::min(b, SecondsOf([&] {
                             std::memcpy(to.data(), from.data(), bytes);
                             benchmark::ClobberMemory();
                         }));
        benchmark::DoNotOptimize(to.data());
        return b;
    }();
    return best;
}

// A picture of noise, so that no row compares equal early.
void FillSource(CSurface& source) {
    if (source.Create(LW, LH, ISurface::BITS_32, 0)) std::abort();
    std::mt19937 rng(11);
    for (int y = 0; y < LH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(source.GetLine(y));
        for (int x = 0; x < LW; ++x)
            row[x] = rng();
    }
}

// Presents into a frame of fw x fh at the view that fits the source; with `changed` the last pixel
// of every row changes before each present.
void Present(benchmark::State& state, int fw, int fh, bool changed,
             BlendKernels kernels = BlendKernels::AUTO) {
    const double baseline = MemcpyBaselineSeconds();
    CSurface source;
    FillSource(source);
    TPresentView view;
    view.logicalWidth = LW;
    view.logicalHeight = LH;
    view.scale = std::min(float(fw) / LW, float(fh) / LH);
    CScaledPresent present;
    if (!present.SetKernels(kernels)) {
        state.SkipWithError("the processor lacks this kernel set");
        return;
    }
    present.SetView(view);
    std::vector<uint32_t> pixels(size_t(fw) * size_t(fh));
    TWindowFrame frame;
    frame.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    frame.width = fw;
    frame.height = fh;
    frame.pitch = fw * 4;
    std::vector<TFrameRows> rows;
    present.Present(source, frame, rows);  // the first one writes everything
    double best = 1e9;
    for (auto _ : state) {
        if (changed)
            for (int y = 0; y < LH; ++y)
                reinterpret_cast<uint32_t*>(source.GetLine(y))[LW - 1] ^= 0x010101u;
        best = std::min(best, SecondsOf([&] { present.Present(source, frame, rows); }));
        benchmark::DoNotOptimize(pixels.data());
    }
    if (changed && (rows.size() != 1 || rows[0].height != fh))
        state.SkipWithError("not every row was written");
    if (!changed && !rows.empty()) state.SkipWithError("rows were written for an unchanged source");
    state.SetBytesProcessed(int64_t(state.iterations()) * fw * fh * 4);
    // Present time over memcpy of a 1920 x 1080 frame's bytes (aim for the scaled frame: at most 4).
    state.counters["x_memcpy"] = best / baseline;
}

void BM_PresentScaledChangedFrame(benchmark::State& state) {
    Present(state, 1920, 1080, true);
}
BENCHMARK(BM_PresentScaledChangedFrame)->Unit(benchmark::kMillisecond);

// With the SSE2 kernels every x86-64 processor runs.
void BM_PresentScaledChangedFrameSse2(benchmark::State& state) {
    Present(state, 1920, 1080, true, BlendKernels::SSE2);
}
BENCHMARK(BM_PresentScaledChangedFrameSse2)->Unit(benchmark::kMillisecond);

void BM_PresentScaledUnchangedFrame(benchmark::State& state) {
    Present(state, 1920, 1080, false);
}
BENCHMARK(BM_PresentScaledUnchangedFrame)->Unit(benchmark::kMillisecond);

void BM_PresentOneToOneChangedFrame(benchmark::State& state) {
    Present(state, LW, LH, true);
}
BENCHMARK(BM_PresentOneToOneChangedFrame)->Unit(benchmark::kMillisecond);

// Baseline: copying the bytes of a 1920 x 1080 frame.
void BM_PresentBaselineMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(1920) * 1080 * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PresentBaselineMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
