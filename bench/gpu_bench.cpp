// The OpenGL renderer off screen: the processor cost of submitting a frame of 2,000 glyph-sized
// quads, and a 1280 x 720 frame of eight full-screen alpha layers finished on the GPU, each against
// the software renderer drawing the same layer tree in the same iteration.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/DisplayContext.h"
#include "display/SolvaneLayer.h"
#include "platform/Window.h"
#include "render/opengl/GpuRenderer.h"
#include "render/software/SoftwareRenderer.h"

namespace {

using namespace solvane;

using bench::CpuSeconds;
using bench::SecondsOf;
using Clock = std::chrono::steady_clock;

constexpr int W = 1280, H = 720;

double WallSecondsOf(auto&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two renderers over windows of the same size; `gpu` is null (with the reason) when this
// machine has no OpenGL 3.3 off screen.
struct TRenderers {
    CHeadlessWindow gpuWindow{W, H};
    CHeadlessWindow softWindow{W, H};
    std::shared_ptr<CGpuRenderer> gpu;
    std::shared_ptr<CGdiRenderer> soft;
    std::string why;

    TRenderers() {
        gpu = std::make_shared<CGpuRenderer>("offscreen");
        if (gpu->Initialize(&gpuWindow)) {
            why = "no OpenGL: " + gpu->GetError();
            gpu.reset();
        }
        soft = std::make_shared<CGdiRenderer>();
        if (soft->Initialize(&softWindow)) soft.reset();
    }
    bool Ready(benchmark::State& state) {
        if (!gpu)
            state.SkipWithError(why.c_str());
        else if (!soft)
            state.SkipWithError("no software renderer");
        return gpu && soft;
    }
};

// A surface of `renderer` of kind BITS_32_ALPHA painted by `colour` (0xAARRGGBB).
SurfacePtr Paint(IGraphicsRenderer& renderer, int w, int h, const std::function<uint32_t(int, int)>& colour) {
    SurfacePtr s = renderer.CreateSurface();
    if (!s || s->Create(w, h, ISurface::BITS_32_ALPHA, 0)) return nullptr;
    s->Lock();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s->GetLine(y);
        for (int x = 0; row && x < w; ++x) {
            const uint32_t c = colour(x, y);
            std::memcpy(row + size_t(x) * 4, &c, 4);
        }
    }
    s->Unlock();
    return s;
}

// A root with one child layer per image, placed at `left`/`top`.
struct TPlacedImage {
    SurfacePtr image;
    float left = 0;
    float top = 0;
};

std::shared_ptr<CSolvaneLayer> BuildTree(const RendererPtr& renderer,
                                         const std::vector<TPlacedImage>& images) {
    auto root = std::make_shared<CSolvaneLayer>(std::make_shared<CDisplayContext>(renderer, nullptr, nullptr),
                                                nullptr);
    // Every layer of the tree shares the root's context.
    const DisplayContextPtr& context = root->GetContext();
    for (size_t i = 0; i < images.size(); ++i) {
        auto content = context->CreateLayer();
        content->SetImage(images[i].image);
        auto layer = std::make_shared<CSolvaneLayer>(context, CLayerSet::KIND_SURFACE, content, nullptr);
        layer->SetLeft(images[i].left);
        layer->SetTop(images[i].top);
        if (root->SetChild(std::to_string(i), layer)) break;
    }
    root->Commit();
    root->Update(CMatrix2D(), 1);
    return root;
}

// One frame as the stage draws it: begin, clear, the tree, end.
void Frame(IGraphicsRenderer& renderer, CSolvaneLayer& root) {
    renderer.BeginScene();
    renderer.ClearScreen();
    root.Draw(CMatrix2D(), 1);
    renderer.EndScene();
}

void Finish(CGpuRenderer& gpu) {
    gpu.GetDevice()->MakeCurrent();
    glFinish();
}

// The same tree on both renderers, each drawn (and finished) once.
struct TTrees {
    std::shared_ptr<CSolvaneLayer> gpu;
    std::shared_ptr<CSolvaneLayer> soft;
};

TTrees BuildTrees(TRenderers& r, const std::function<std::vector<TPlacedImage>(IGraphicsRenderer&)>& images) {
    TTrees trees{BuildTree(r.gpu, images(*r.gpu)), BuildTree(r.soft, images(*r.soft))};
    Frame(*r.gpu, *trees.gpu);
    Finish(*r.gpu);
    Frame(*r.soft, *trees.soft);
    return trees;
}

// ---- 2,000 glyph-sized quads ----

constexpr int kGlyphs = 2000, kGlyphSide = 16;

// `count` soft round shapes of 16 x 16 (64: a font's worth of glyphs), each layer showing one of
// them; the layers tile the upper part of the screen as a page of text would.
std::vector<TPlacedImage> Glyphs(IGraphicsRenderer& renderer, int count) {
    std::vector<SurfacePtr> shapes;
    for (int g = 0; g < count; ++g)
        shapes.push_back(Paint(renderer, kGlyphSide, kGlyphSide, [g](int x, int y) {
            const int dx = 2 * x - 15 + g % 5, dy = 2 * y - 15 - g % 3;
            const int d = dx * dx + dy * dy;
            const uint32_t a = d < 100 ? 255 : d < 196 ? uint32_t(255 - (d - 100) * 2) : 0;
            return a << 24 | uint32_t(0x101010 * (g % 15 + 1));
        }));
    std::vector<TPlacedImage> placed;
    const int columns = W / kGlyphSide;
    for (int i = 0; i < kGlyphs; ++i)
        placed.push_back(
            {shapes[size_t(i % count)], float(i % columns * kGlyphSide), float(i / columns * kGlyphSide)});
    return placed;
}

// Submitting the frame on the GPU: processor time of this thread from BeginScene to EndScene, the
// GPU work not waited for; the glFinish that follows each frame is timed on its own (wall time).
// Baselines in the same iteration: the software renderer drawing the same tree, and copying the
// quads' pixel bytes with memcpy. The argument is the number of distinct glyph images: with one,
// consecutive quads differ only in position.
void BM_GpuGlyphQuadsSubmit(benchmark::State& state) {
    TRenderers r;
    if (!r.Ready(state)) return;
    const int shapes = int(state.range(0));
    const TTrees trees =
        BuildTrees(r, [shapes](IGraphicsRenderer& renderer) { return Glyphs(renderer, shapes); });
    CSolvaneLayer &gpuRoot = *trees.gpu, &softRoot = *trees.soft;
    const size_t glyphBytes = size_t(kGlyphSide) * kGlyphSide * 4;
    std::vector<uint8_t> from(glyphBytes * size_t(shapes), 0x5A), to(glyphBytes * kGlyphs);

    double submit = 0, finish = 0, soft = 0, copy = 0;
    for (auto _ : state) {
        submit += SecondsOf([&] { Frame(*r.gpu, gpuRoot); });
        finish += WallSecondsOf([&] { Finish(*r.gpu); });
        soft += SecondsOf([&] { Frame(*r.soft, softRoot); });
        copy += SecondsOf([&] {
            for (size_t i = 0; i < size_t(kGlyphs); ++i)
                std::memcpy(&to[i * glyphBytes], &from[(i % size_t(shapes)) * glyphBytes], glyphBytes);
            benchmark::ClobberMemory();
        });
    }
    const double n = double(state.iterations());
    state.counters["submit_ns_per_quad"] = submit / n / kGlyphs * 1e9;
    state.counters["finish_us"] = finish / n * 1e6;
    state.counters["soft_ns_per_quad"] = soft / n / kGlyphs * 1e9;
    state.counters["x_software"] = soft > 0 ? submit / soft : 0;
    state.counters["x_memcpy"] = copy > 0 ? submit / copy : 0;
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_GpuGlyphQuadsSubmit)->Arg(64)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- eight full-screen alpha layers ----

constexpr int kScreenLayers = 8;

// Random colours with runs of transparent, opaque and partly transparent pixels, as in character
// and interface art.
std::vector<TPlacedImage> ScreenLayers(IGraphicsRenderer& renderer) {
    std::vector<TPlacedImage> placed;
    for (int i = 0; i < kScreenLayers; ++i) {
        std::mt19937 rng(uint32_t(7 + i));
        placed.push_back({Paint(renderer, W, H,
                                [&rng](int x, int y) {
                                    const uint32_t band = uint32_t(y * W + x) / 97 % 3;
                                    const uint32_t alpha = band == 0 ? 0 : band == 1 ? 255 : rng() & 0xFF;
                                    return alpha << 24 | (rng() & 0xFFFFFF);
                                }),
                          0, 0});
    }
    return placed;
}

// A whole frame on llvmpipe, wall time until glFinish returns, against the software renderer's
// frame of the same tree (wall time too, as it draws on this thread alone). The GL path's own
// bookkeeping is this thread's processor time over the GL frame's wall time: the rest is spent by
// the driver's rasteriser threads or waiting for them.
void BM_GpuEightScreenLayers(benchmark::State& state) {
    TRenderers r;
    if (!r.Ready(state)) return;
    const TTrees trees = BuildTrees(r, ScreenLayers);
    CSolvaneLayer &gpuRoot = *trees.gpu, &softRoot = *trees.soft;

    double gpuWall = 0, gpuCpu = 0, softWall = 0;
    for (auto _ : state) {
        const double cpuStart = CpuSeconds();
        gpuWall += WallSecondsOf([&] {
            Frame(*r.gpu, gpuRoot);
            Finish(*r.gpu);
        });
        gpuCpu += CpuSeconds() - cpuStart;
        softWall += WallSecondsOf([&] { Frame(*r.soft, softRoot); });
    }
    const double n = double(state.iterations());
    state.counters["gpu_ms"] = gpuWall / n * 1e3;
    state.counters["gpu_thread_cpu_ms"] = gpuCpu / n * 1e3;
    state.counters["gpu_cpu_share"] = gpuWall > 0 ? gpuCpu / gpuWall : 0;
    state.counters["soft_ms"] = softWall / n * 1e3;
    state.counters["x_software"] = softWall > 0 ? gpuWall / softWall : 0;
}
BENCHMARK(BM_GpuEightScreenLayers)->Unit(benchmark::kMillisecond);

}  // namespace
