// One frame (update and draw passes) of a layer tree of 1,000 small surface layers in which nothing
// changes, against a baseline walking as many objects through virtual calls, measured in the same
// run so that the ratio shows what the tree itself costs per object.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "display/DisplayContext.h"
#include "display/SolvaneLayer.h"
#include "platform/Window.h"
#include "render/software/SoftwareRenderer.h"

namespace {

using namespace solvane;

constexpr int kLayers = 1000;

// 8x8 images spread over a 64x64 target: most straight under the root, some in plain
// containers, some in a container rendered off-screen.
std::shared_ptr<CSolvaneLayer> BuildTree(const std::shared_ptr<CGdiRenderer>& renderer) {
    auto root = std::make_shared<CSolvaneLayer>(std::make_shared<CDisplayContext>(renderer, nullptr, nullptr),
                                                nullptr);
    // Every layer of the tree shares the root's context.
    const DisplayContextPtr& context = root->GetContext();
    auto image = renderer->CreateSurface();
    if (image->Create(8, 8, ISurface::BITS_32_ALPHA, 0)) return root;
    image->Fill(0x80FF8040);
    for (int i = 0; i < kLayers; ++i) {
        auto content = context->CreateLayer();
        content->SetImage(image);
        auto layer = std::make_shared<CSolvaneLayer>(context, CLayerSet::KIND_SURFACE, content, nullptr);
        layer->SetLeft(static_cast<float>((i * 7) % 56));
        layer->SetTop(static_cast<float>((i * 13) % 56));
        std::string path;
        if (i < 800) {
            path = std::to_string(i);
        } else if (i < 950) {
            path = "group" + std::to_string(i % 5) + "." + std::to_string(i);
        } else {
            path = "cached." + std::to_string(i);
        }
        if (root->SetChild(path, layer)) break;
    }
    if (auto cached = root->FindLayer("cached")) {
        if (auto* set = dynamic_cast<CLayerSet*>(cached.get())) set->SetIntermediateRender(true);
    }
    root->Commit();
    // The first frame builds every cached rendering; the benchmark measures the steady state.
    root->Update(CMatrix2D(), 1);
    root->Draw(CMatrix2D(), 1);
    return root;
}

// The baseline: as many objects, each given the two passes through a virtual call.
class IWalked {
public:
    virtual ~IWalked() = default;
    virtual void Update(const CMatrix2D& m, float opacity) = 0;
    virtual void Draw(const CMatrix2D& m, float opacity) = 0;
};

class CWalked : public IWalked {
public:
    void Update(const CMatrix2D& m, float opacity) override { m_value += m.tx * opacity; }
    void Draw(const CMatrix2D& m, float opacity) override { m_value -= m.ty * opacity; }
    float m_value = 0;
};

void BM_LayerTreeFrame(benchmark::State& state) {
    CHeadlessWindow window(64, 64);
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->Initialize(&window)) {
        state.SkipWithError("renderer");
        return;
    }
    auto root = BuildTree(renderer);
    std::vector<std::unique_ptr<IWalked>> walked;
    for (int i = 0; i < kLayers; ++i)
        walked.push_back(std::make_unique<CWalked>());
    const CMatrix2D identity;

    using Clock = std::chrono::steady_clock;
    double treeSeconds = 0;
    double baselineSeconds = 0;
    double updateSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        root->Update(identity, 1);
        auto tu = Clock::now();
        root->Draw(identity, 1);
        auto t1 = Clock::now();
        updateSeconds += std::chrono::duration<double>(tu - t0).count();
        for (auto& w : walked)
            w->Update(identity, 1);
        for (auto& w : walked)
            w->Draw(identity, 1);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(walked.front().get());
        const double tree = std::chrono::duration<double>(t1 - t0).count();
        treeSeconds += tree;
        baselineSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(tree);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = treeSeconds / n * 1e6;
    state.counters["update_us"] = updateSeconds / n * 1e6;
    state.counters["baseline_us"] = baselineSeconds / n * 1e6;
    state.counters["ratio"] = baselineSeconds > 0 ? treeSeconds / baselineSeconds : 0;
    state.SetItemsProcessed(state.iterations() * kLayers);
}
BENCHMARK(BM_LayerTreeFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
