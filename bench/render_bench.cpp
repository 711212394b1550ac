// Software rendering: compositing eight full-screen layers against memcpy of the same bytes, one
// turned and scaled layer, and a rule-mask rebuild, all at 1280 x 720.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/Window.h"
#include "render/Blend.h"
#include "render/software/LayerDraw.h"
#include "render/software/SoftwareRenderer.h"

namespace {

using namespace solvane;

constexpr int W = 1280, H = 720, LAYERS = 8;

using bench::CpuSeconds;
using bench::SecondsOf;

// Layers of random colour whose alpha is a mix of transparent, opaque and partial runs, as in
// typical character and interface art.
const std::vector<std::shared_ptr<CSurface>>& Layers() {
    static const auto layers = [] {
        std::vector<std::shared_ptr<CSurface>> v;
        std::mt19937 rng(7);
        for (int i = 0; i < LAYERS; ++i) {
            auto s = std::make_shared<CSurface>();
            if (s->Create(W, H, ISurface::BITS_32_ALPHA, 0)) std::abort();
            auto* p = reinterpret_cast<uint32_t*>(s->Pixels());
            for (size_t k = 0; k < size_t(W) * H; ++k) {
                const uint32_t band = (k / 97) % 3;
                const uint32_t alpha = band == 0 ? 0 : band == 1 ? 255 : rng() & 0xFF;
                p[k] = (alpha << 24) | (rng() & 0xFFFFFF);
            }
            v.push_back(s);
        }
        return v;
    }();
    return layers;
}

// The baseline, measured once in this process: the best of a few copies of all layers' bytes.
double MemcpyBaselineSeconds() {
    static const double best = [] {
        const size_t bytes = size_t(W) * H * 4;
        std::vector<uint8_t> dst(bytes);
        double b = 1e9;
        for (int round = 0; round < 5; ++round)
            b = std::min(b, SecondsOf([&] {
                             for (const auto& layer : Layers()) {
                                 std::memcpy(dst.data(), layer->Pixels(), bytes);
                                 benchmark::ClobberMemory();
                             }
                         }));
        benchmark::DoNotOptimize(dst.data());
        return b;
    }();
    return best;
}

void CompositeLayers(benchmark::State& state, BlendKernels kernels) {
    if (!SetBlendKernels(kernels)) {
        state.SkipWithError("the processor lacks this kernel set");
        return;
    }
    const int alpha = int(state.range(0));
    const auto& layers = Layers();
    const double baseline = MemcpyBaselineSeconds();
    CSurface target;
    if (target.Create(W, H, ISurface::BITS_32, 0)) std::abort();
    target.Fill(0xFF336699);
    double best = 1e9;
    for (auto _ : state) {
        best = std::min(best, SecondsOf([&] {
                            for (const auto& layer : layers)
                                BlendRect(target, 0, 0, *layer, 0, 0, W, H, BLEND_NORMAL, alpha, 0, true);
                        }));
        benchmark::DoNotOptimize(target.Pixels());
    }
    SetBlendKernels(BlendKernels::AUTO);
    state.SetBytesProcessed(int64_t(state.iterations()) * LAYERS * W * H * 4);
    // Compositing time over memcpy of the layers' bytes (aim: at most 2).
    state.counters["x_memcpy"] = best / baseline;
}

// With the widest kernels the processor runs.
void BM_CompositeLayers(benchmark::State& state) {
    CompositeLayers(state, BlendKernels::AUTO);
}
BENCHMARK(BM_CompositeLayers)->Arg(255)->Arg(200)->Unit(benchmark::kMillisecond);

// With the SSE2 kernels every x86-64 processor runs.
void BM_CompositeLayersSse2(benchmark::State& state) {
    CompositeLayers(state, BlendKernels::SSE2);
}
BENCHMARK(BM_CompositeLayersSse2)->Arg(255)->Arg(200)->Unit(benchmark::kMillisecond);

// Baseline: copying the bytes of the eight layers.
void BM_CompositeBaselineMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(W) * H * 4;
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        for (const auto& layer : Layers()) {
            std::memcpy(dst.data(), layer->Pixels(), bytes);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LAYERS * W * H * 4);
}
BENCHMARK(BM_CompositeBaselineMemcpy)->Unit(benchmark::kMillisecond);

// One layer turned by 10 degrees and scaled by 1.1 about the screen centre: the transformed copy is
// rebuilt every frame (the layer is marked changed) and blended.
void BM_TransformedLayer(benchmark::State& state) {
    CHeadlessWindow window(W, H);
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->Initialize(&window)) std::abort();
    CMatrix2D world;
    world.Translate(W / 2.0f, H / 2.0f);
    world.Rotate(10);
    world.Scale(1.1f, 1.1f);
    world.Translate(-W / 2.0f, -H / 2.0f);
    CLayerDrawInput in;
    in.image = Layers()[0].get();
    in.world = world;
    in.changed = true;
    CLayerDrawCache cache;
    for (auto _ : state) {
        DrawLayerImage(*renderer, in, cache);
        benchmark::DoNotOptimize(renderer->Pixels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_TransformedLayer)->Unit(benchmark::kMillisecond);

// A rule transition frame: the rule mask is rebuilt from a grey rule and the masked copy drawn.
void BM_RuleMask(benchmark::State& state) {
    CHeadlessWindow window(W, H);
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->Initialize(&window)) std::abort();
    CSurface rule;
    if (rule.Create(W, H, ISurface::BITS_8, 0)) std::abort();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rule.GetLine(y)[x] = uint8_t((x + y) * 255 / (W + H));
    CSurface image;
    if (image.Create(W, H, ISurface::BITS_32, 0)) std::abort();
    image.Fill(0xFFC08040);
    CLayerDrawInput in;
    in.image = &image;
    in.mask = &rule;
    in.ruleVague = 32;
    CLayerDrawCache cache;
    int position = 0;
    for (auto _ : state) {
        in.rulePosition = position;
        position = (position + 7) % 256;
        DrawLayerImage(*renderer, in, cache);
        benchmark::DoNotOptimize(renderer->Pixels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_RuleMask)->Unit(benchmark::kMillisecond);

}  // namespace
