// Drawing 400 Japanese and Latin characters through the game-font back-end (shared face, own size,
// conversion into the object's buffer), and through the glyph renderer with an outline and a
// shadow onto its pages, against FreeType loading and rendering the same characters alone, in one
// run. No side caches glyphs: every character is drawn cold.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include "BenchTiming.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "file/File.h"
#include "../tests/support/SurfaceOnlyRenderer.h"
#include "font/FontRenderer.h"
#include "font/FreeTypeFont.h"
#include "render/image/MemoryFile.h"

namespace {

using namespace solvane;

constexpr int kSize = 24;

const std::vector<uint8_t>& FontBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf", std::ios::binary);
        std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (b.empty()) std::abort();
        return b;
    }();
    return bytes;
}

// ASCII letters and signs, then hiragana, katakana and the first kanji: 400 characters.
const std::vector<uint32_t>& Codes() {
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> c;
        for (uint32_t u = 0x21; u <= 0x7E; ++u)
            c.push_back(u);
        for (uint32_t u = 0x3041; u <= 0x3093; ++u)
            c.push_back(u);
        for (uint32_t u = 0x30A1; u <= 0x30F6; ++u)
            c.push_back(u);
        for (uint32_t u = 0x4E00; c.size() < 400; ++u)
            c.push_back(u);
        return c;
    }();
    return codes;
}

class CFontFiles : public CFileFactory {
public:
    std::shared_ptr<CFile> create() const override { return std::make_shared<CFontFile>(); }

private:
    class CFontFile : public CMemoryFile {
    public:
        CFontFile() : CMemoryFile(FontBytes()) {}
        [[nodiscard]] bool open(const std::string&) override { return false; }
    };
};

// FreeType alone: the face opened from the same bytes at the same cell height, each character
// loaded and rendered, its coverage summed so the work is kept.
struct TFreeTypeAlone {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    TFreeTypeAlone() {
        if (FT_Init_FreeType(&library) ||
            FT_New_Memory_Face(library, FontBytes().data(), FT_Long(FontBytes().size()), 0, &face))
            std::abort();
        FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_CELL, 0, kSize * 64, 0, 0};
        if (FT_Request_Size(face, &request)) std::abort();
    }
    ~TFreeTypeAlone() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    unsigned run() {
        unsigned sum = 0;
        for (const uint32_t code : Codes()) {
            if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            for (unsigned y = 0; y < b.rows; ++y)
                sum += b.buffer[y * unsigned(b.pitch)];
        }
        return sum;
    }
};

unsigned DrawThroughBackEnd(CFreeTypeFont& font) {
    unsigned sum = 0;
    for (const uint32_t code : Codes()) {
        TGlyph g;
        if (font.GetGlyph(code, g) || !g.bitmap) continue;
        for (int y = 0; y < g.height; ++y)
            sum += g.bitmap[y * g.pitch];
    }
    return sum;
}

double BaselineSeconds() {
    static const double s = [] {
        TFreeTypeAlone alone;
        double best = 1e9;
        // As many runs as the measured side gets at least, so that neither best is luckier.
        for (int i = 0; i < 100; ++i)
            best = std::min(best, bench::SecondsOf([&] { benchmark::DoNotOptimize(alone.run()); }));
        return best;
    }();
    return s;
}

void BM_FreeTypeFontColdGlyphs(benchmark::State& state) {
    const double baseline = BaselineSeconds();
    CFreeTypeFont font(std::make_shared<CFontFiles>());
    font.SetEncoding(MULTIBYTE::UTF_8);
    if (font.Select("ipaexg.ttf", 128, kSize, false, false, false)) {
        state.SkipWithError("select failed");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        unsigned sum = 0;
        best = std::min(best, bench::SecondsOf([&] { sum = DrawThroughBackEnd(font); }));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Codes().size()));
    // 400 glyphs through the back-end over FreeType rendering them alone.
    state.counters["x_freetype"] = best / baseline;
    state.counters["ms_per_400"] = best * 1e3;
}
BENCHMARK(BM_FreeTypeFontColdGlyphs)->Unit(benchmark::kMillisecond);

// The glyph renderer's cold path: back-end, packing, and the shadow, outline and glyph drawn into
// a fresh page, for characters never drawn before (the cache is emptied between runs).
void BM_ColdDecoratedGlyphs(benchmark::State& state) {
    const double baseline = BaselineSeconds();
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFontFiles>());
    auto renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    double best = 1e9;
    for (auto _ : state) {
        CFontRenderer::ResetCaches();
        CFontRenderer glyphs({font}, renderer);
        glyphs.SetEncoding(MULTIBYTE::UTF_8);
        if (glyphs.SetFont("ipaexg.ttf", kSize, false, false, false, false)) {
            state.SkipWithError("select failed");
            return;
        }
        glyphs.SetShadow(true);
        glyphs.SetOutline(true);
        size_t drawn = 0;
        best = std::min(best, bench::SecondsOf([&] {
                            for (const uint32_t code : Codes())
                                drawn += !glyphs.GetGlyphImage(code, 0xFFFFFF, 0x000000, 0x3050A0).IsEmpty();
                        }));
        benchmark::DoNotOptimize(drawn);
    }
    CFontRenderer::ResetCaches();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Codes().size()));
    // 400 decorated glyph images over FreeType rendering the bare glyphs alone.
    state.counters["x_freetype"] = best / baseline;
    state.counters["ms_per_400"] = best * 1e3;
}
BENCHMARK(BM_ColdDecoratedGlyphs)->Unit(benchmark::kMillisecond);

void BM_FreeTypeFontBaselineAlone(benchmark::State& state) {
    TFreeTypeAlone alone;
    for (auto _ : state)
        benchmark::DoNotOptimize(alone.run());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Codes().size()));
}
BENCHMARK(BM_FreeTypeFontBaselineAlone)->Unit(benchmark::kMillisecond);

}  // namespace
