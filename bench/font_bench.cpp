// The glyph cache: 400 cached Japanese and Latin characters looked up and drawn as glyph layers,
// against copying the same glyph bitmaps with memcpy; and an OpenGL glyph page that fills over 60
// frames, its upload per frame against the whole page.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../tests/font/FakeFont.h"
#include "font/FontRenderer.h"
#include "font/GlyphLayer.h"
#include "platform/Window.h"
#include "render/opengl/GpuRenderer.h"
#include "render/opengl/GpuSurface.h"
#include "render/software/SoftwareRenderer.h"

namespace {

using namespace solvane;

using bench::SecondsOf;

constexpr int kChars = 400;
constexpr int kSize = 24;

// 200 hiragana and kanji, 200 Latin letters and digits repeated over colours (distinct keys).
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (int i = 0; i < kChars / 2; ++i)
        codes.push_back(i < 80 ? 0x3042 + uint32_t(i) : 0x4E00 + uint32_t(i) * 7);
    for (int i = 0; i < kChars / 2; ++i)
        codes.push_back(uint32_t('!' + i % 94));
    return codes;
}

uint32_t ColourOf(int i) {
    return i < kChars / 2 + 94 ? 0xFFFFFF : 0xFFCC00;  // the second round of Latin takes another colour
}

// Lookups of 400 cached glyphs through the interned face (the per-frame work of a page of text),
// then the same lookups with their glyph-layer draws onto an 800 x 600 software screen; the
// baseline in the same iteration copies the 400 glyph bitmaps with memcpy.
void BM_CachedGlyphs(benchmark::State& state) {
    CFontRenderer::ResetCaches();
    CHeadlessWindow window(800, 600);
    auto soft = std::make_shared<CGdiRenderer>();
    if (soft->Initialize(&window)) {
        state.SkipWithError("no software renderer");
        return;
    }
    auto font = std::make_shared<test::CFakeFont>(std::set<std::string>{"IPAexGothic"});
    font->anyCode = true;
    CFontRenderer renderer({font}, soft);
    if (renderer.SetFont("IPAexGothic", kSize, false, false, false, false)) std::abort();
    renderer.SetEncoding(MULTIBYTE::UTF_8);
    const std::vector<uint32_t> codes = Codes();
    std::vector<CGlyphLayer> layers;
    std::vector<std::vector<uint8_t>> bitmaps;
    size_t bytes = 0;
    for (int i = 0; i < kChars; ++i) {
        const auto image = renderer.GetGlyphImage(codes[size_t(i)], ColourOf(i), 0, 0);
        layers.emplace_back(*soft, image);
        layers.back().SetPosition(float(i % 30 * 26), float(i / 30 * 26));
        bitmaps.emplace_back(size_t(image.region.width * image.region.height * 4), uint8_t(i));
        bytes += bitmaps.back().size();
    }
    std::vector<uint8_t> target(bytes);
    const int lookupsBefore = font->lookups;

    double lookups = 0, draws = 0, copy = 0;
    float width = 0;
    for (auto _ : state) {
        lookups += SecondsOf([&] {
            for (int i = 0; i < kChars; ++i)
                width += renderer.GetGlyphImage(codes[size_t(i)], ColourOf(i), 0, 0).GetWidth();
        });
        soft->BeginScene();
        draws += SecondsOf([&] {
            for (int i = 0; i < kChars; ++i) {
                width += renderer.GetGlyphImage(codes[size_t(i)], ColourOf(i), 0, 0).GetWidth();
                layers[size_t(i)].Draw();
            }
        });
        soft->EndScene();
        copy += SecondsOf([&] {
            size_t at = 0;
            for (const auto& b : bitmaps) {
                std::memcpy(&target[at], b.data(), b.size());
                at += b.size();
            }
            benchmark::ClobberMemory();
        });
    }
    benchmark::DoNotOptimize(width);
    if (font->lookups != lookupsBefore) state.SkipWithError("a cached glyph was rendered again");
    const double n = double(state.iterations());
    state.counters["lookups_us"] = lookups / n * 1e6;
    state.counters["lookups_draws_us"] = draws / n * 1e6;
    state.counters["memcpy_us"] = copy / n * 1e6;
    state.counters["x_memcpy_lookups"] = copy > 0 ? lookups / copy : 0;
    state.counters["x_memcpy_draws"] = copy > 0 ? draws / copy : 0;
    state.SetItemsProcessed(state.iterations() * kChars);
    CFontRenderer::ResetCaches();
}
BENCHMARK(BM_CachedGlyphs)->Unit(benchmark::kMicrosecond);

// A glyph page on the OpenGL renderer filled over 60 frames: each frame renders 5 new glyphs
// (outline and shadow on) and draws every glyph so far. Reports the bytes the page uploads in the
// first frame (the whole page, new to the GPU) and per later frame, that figure against a whole
// page, and the most uploads of the page in one frame.
void BM_GpuGlyphPageFill(benchmark::State& state) {
    CHeadlessWindow window(800, 600);
    auto gpu = std::make_shared<CGpuRenderer>("offscreen");
    if (gpu->Initialize(&window)) {
        state.SkipWithError(("no OpenGL: " + gpu->GetError()).c_str());
        return;
    }
    constexpr int kFrames = 60, kPerFrame = 5;
    double first = 0, later = 0, pageBytes = 0;
    uint64_t mostUploads = 0;
    for (auto _ : state) {
        CFontRenderer::ResetCaches();
        auto font = std::make_shared<test::CFakeFont>();
        font->anyCode = true;
        CFontRenderer renderer({font}, gpu);
        if (renderer.SetFont("Fake", kSize, false, false, false, false)) std::abort();
        renderer.SetShadow(true);
        renderer.SetOutline(true);
        std::vector<CGlyphLayer> layers;
        SurfacePtr page;
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int k = 0; k < kPerFrame; ++k) {
                const auto image =
                    renderer.GetGlyphImage(0x4E00 + uint32_t(frame * kPerFrame + k), 0xFFFFFF, 0, 0);
                if (page && image.page != page) std::abort();  // 300 glyphs of 27 x 27 fit one page
                page = image.page;
                layers.emplace_back(*gpu, image);
                const int i = int(layers.size()) - 1;
                layers.back().SetPosition(float(i % 28 * 28), float(i / 28 * 28 % 560));
            }
            auto& gpuPage = static_cast<CGpuSurface&>(*page);
            const uint64_t bytesBefore = gpuPage.UploadedBytes(), uploadsBefore = gpuPage.Uploads();
            gpu->BeginScene();
            gpu->ClearScreen();
            for (auto& layer : layers)
                layer.Draw();
            gpu->EndScene();
            const double sent = double(gpuPage.UploadedBytes() - bytesBefore);
            (frame == 0 ? first : later) += frame == 0 ? sent : sent / (kFrames - 1);
            mostUploads = std::max(mostUploads, gpuPage.Uploads() - uploadsBefore);
        }
        pageBytes = double(page->GetPitch()) * double(page->GetHeight());
    }
    const double n = double(state.iterations());
    state.counters["first_frame_bytes"] = first / n;
    state.counters["later_bytes_per_frame"] = later / n;
    state.counters["page_bytes"] = pageBytes;
    state.counters["x_page"] = pageBytes > 0 ? later / n / pageBytes : 0;
    state.counters["most_uploads_in_a_frame"] = double(mostUploads);
    CFontRenderer::ResetCaches();
}
BENCHMARK(BM_GpuGlyphPageFill)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
