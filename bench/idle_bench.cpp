// A stage frame (update pass and Draw) of a scene of 1,000 small surface layers in which nothing
// changes, skipped as an idle frame, against the same frame drawn (invalidated first) in the same
// run: the ratio is what an idle frame still costs of a drawn one, and skip_us what the skipped
// Draw itself costs.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <memory>
#include <string>

#include "app/RendererChoice.h"
#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "file/File.h"
#include "platform/Window.h"
#include "stage/Stage.h"

namespace {

using namespace solvane;

constexpr int kLayers = 1000;

void BM_IdleStageFrame(benchmark::State& state) {
    CHeadlessWindow window(640, 480);
    CTweenRegistry tweens;
    CStage stage;
    CStage::COptions options;
    options.width = 640;
    options.height = 480;
    CRendererChoice choice;
    if (CreateRenderer(&window, options, choice) ||
        stage.Initialize(&window, CDisplayContext(choice.renderer, nullptr, &tweens),
                         std::make_shared<CFileFactory>(), options)) {
        state.SkipWithError("no software stage");
        return;
    }
    const DisplayContextPtr& context = stage.GetContext();
    auto image = choice.renderer->CreateSurface();
    if (image->Create(16, 16, ISurface::BITS_32_ALPHA, 0)) {
        state.SkipWithError("image");
        return;
    }
    image->Fill(0x80FF8040);
    for (int i = 0; i < kLayers; ++i) {
        auto content = context->CreateLayer();
        content->SetImage(image);
        auto layer = std::make_shared<CSolvaneLayer>(context, CLayerSet::KIND_SURFACE, content, nullptr);
        layer->SetLeft(static_cast<float>((i * 37) % 624));
        layer->SetTop(static_cast<float>((i * 53) % 464));
        // Some in containers, as scenes group their layers.
        const std::string path =
            i % 4 == 0 ? "group" + std::to_string(i % 20) + "." + std::to_string(i) : std::to_string(i);
        if (stage.GetRoot()->SetChild(path, layer)) break;
    }
    stage.GetRoot()->Commit();
    // The start-up frames (clearing a new back buffer) are drawn before measuring.
    for (int i = 0; i < 3; ++i) {
        stage.Update();
        (void)stage.Draw();
    }

    double idleSeconds = 0;
    double decideSeconds = 0;
    double drawnSeconds = 0;
    int64_t skipped = 0;
    for (auto _ : state) {
        const double update = bench::SecondsOf([&] { stage.Update(); });
        const double decide = bench::SecondsOf([&] { skipped += stage.Draw() ? 0 : 1; });
        const double drawn = bench::SecondsOf([&] {
            stage.Update();
            stage.Invalidate();
            (void)stage.Draw();
        });
        idleSeconds += update + decide;
        decideSeconds += decide;
        drawnSeconds += drawn;
        state.SetIterationTime(update + decide);
    }
    if (skipped != state.iterations()) state.SkipWithError("a frame of the unchanged scene was drawn");
    const double n = static_cast<double>(state.iterations());
    // The idle frame is its update pass and the skipped Draw, which only asks the change marks.
    state.counters["idle_us"] = idleSeconds / n * 1e6;
    state.counters["skip_us"] = decideSeconds / n * 1e6;
    state.counters["drawn_us"] = drawnSeconds / n * 1e6;
    state.counters["ratio"] = drawnSeconds > 0 ? idleSeconds / drawnSeconds : 0;
}
BENCHMARK(BM_IdleStageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
