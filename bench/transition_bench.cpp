// Screen transitions and tween start-up: one rule-transition frame at 1280 x 720 against the same
// layer drawn without its mask (and, for scale, a cross-fade frame of it), and 2,000 layer tweens
// started and advanced one frame against as many plain property updates. Both sides of each ratio
// run in the same iteration.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "display/DisplayContext.h"
#include "display/SurfaceLayer.h"
#include "display/Tween.h"
#include "platform/Window.h"
#include "render/software/SoftwareRenderer.h"

namespace {

using namespace solvane;

constexpr int W = 1280, H = 720;

using bench::CpuSeconds;
using bench::SecondsOf;

// The transition layer as the stage sets it up: a BITS_32 capture of the pending screen the size
// of the logical screen, drawn over the current picture with the view matrix (identity here).
// The rule is a diagonal grey ramp of the same size, so no tiling happens per frame.
void BM_RuleTransitionFrame(benchmark::State& state) {
    CHeadlessWindow window(W, H);
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->Initialize(&window)) {
        state.SkipWithError("renderer");
        return;
    }
    renderer->Fill(0xFF204060);  // the current picture underneath
    auto capture = renderer->CreateSurface();
    auto rule = renderer->CreateSurface();
    if (capture->Create(W, H, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET) ||
        rule->Create(W, H, ISurface::BITS_8, 0)) {
        state.SkipWithError("surfaces");
        return;
    }
    capture->Fill(0xFFC08040);
    rule->Lock();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rule->GetLine(y)[x] = uint8_t((x + y) * 255 / (W + H));
    rule->Unlock();

    const CDisplayContext context(renderer, nullptr, nullptr);
    LayerPtr masked = context.CreateLayer();
    masked->SetImage(capture);
    masked->SetMask(rule);
    LayerPtr plain = context.CreateLayer();
    plain->SetImage(capture);
    const CMatrix2D view;

    double ruleSeconds = 0;
    double plainSeconds = 0;
    double fadeSeconds = 0;
    int position = -32;
    for (auto _ : state) {
        // The position moves every frame, as the transition's tween moves it, so the rule mask
        // and the masked copy are rebuilt each time.
        masked->SetRuleParams(32, position);
        position = position >= 255 + 32 ? -32 : position + 5;
        ruleSeconds += SecondsOf([&] { masked->Draw(view, 1); });
        // The plain layer is marked changed too, so that it cannot live on a cached copy either.
        plain->MarkDirty(IDisplayObject::DIRTY_APPEARANCE);
        plainSeconds += SecondsOf([&] { plain->Draw(view, 1); });
        // A cross-fade frame at its midpoint: the same layer blended at half opacity.
        plain->MarkDirty(IDisplayObject::DIRTY_APPEARANCE);
        fadeSeconds += SecondsOf([&] { plain->Draw(view, 0.5f); });
        benchmark::DoNotOptimize(renderer->Pixels());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rule_ms"] = ruleSeconds / n * 1e3;
    state.counters["plain_ms"] = plainSeconds / n * 1e3;
    state.counters["fade_ms"] = fadeSeconds / n * 1e3;
    // A rule frame's cost over a plain full-screen layer's, and over a cross-fade frame's.
    state.counters["x_plain"] = plainSeconds > 0 ? ruleSeconds / plainSeconds : 0;
    state.counters["x_fade"] = fadeSeconds > 0 ? ruleSeconds / fadeSeconds : 0;
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}
BENCHMARK(BM_RuleTransitionFrame)->Unit(benchmark::kMillisecond);

constexpr int kTweens = 2000;

// 2,000 small layers, each given a left tween registered in one frame (as 2,000 "lytween" tags
// would) and advanced twice: the first advance starts them, the second is one frame later. The
// baseline sets the same property on the same layers twice through the same kind of callable,
// with the linear value computed inline, which is what a tween does without its bookkeeping.
void BM_StartTweens(benchmark::State& state) {
    CHeadlessWindow window(64, 64);
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->Initialize(&window)) {
        state.SkipWithError("renderer");
        return;
    }
    std::vector<LayerPtr> layers;
    layers.reserve(kTweens);
    const CDisplayContext context(renderer, nullptr, nullptr);
    for (int i = 0; i < kTweens; ++i)
        layers.push_back(context.CreateLayer());

    double tweenSeconds = 0;
    double plainSeconds = 0;
    int64_t now = 10000;
    for (auto _ : state) {
        CTweenRegistry registry;
        tweenSeconds += SecondsOf([&] {
            for (int i = 0; i < kTweens; ++i) {
                std::weak_ptr<ILayer> layer = layers[size_t(i)];
                auto tween = std::make_unique<TTween<float>>(
                    [layer](float v) {
                        if (auto l = layer.lock()) l->SetLeft(v);
                    },
                    0.0, double(i), 1000, 0);
                tween->SetEase(EASE_OUT_QUAD);
                registry.Register(std::move(tween));
            }
            registry.UpdateAll(now);
            registry.UpdateAll(now + 16);
        });
        benchmark::DoNotOptimize(registry.Count());
        // Both sides free their callables after the measured part.
        std::vector<std::function<void(float)>> setters;
        plainSeconds += SecondsOf([&] {
            setters.reserve(kTweens);
            for (int i = 0; i < kTweens; ++i) {
                std::weak_ptr<ILayer> layer = layers[size_t(i)];
                setters.emplace_back([layer](float v) {
                    if (auto l = layer.lock()) l->SetLeft(v);
                });
            }
            for (int frame = 0; frame < 2; ++frame)
                for (int i = 0; i < kTweens; ++i)
                    setters[size_t(i)](float(i) * float(frame * 16) / 1000.0f);
        });
        benchmark::DoNotOptimize(layers.back()->GetLeft());
        now += 1000;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ns_per_tween"] = tweenSeconds / n / kTweens * 1e9;
    state.counters["plain_ns"] = plainSeconds / n / kTweens * 1e9;
    // Starting and advancing a tween over setting the property plainly.
    state.counters["x_plain"] = plainSeconds > 0 ? tweenSeconds / plainSeconds : 0;
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_StartTweens)->Unit(benchmark::kMicrosecond);

}  // namespace
