// Laying out a page of 2,000 characters (Japanese and Latin words, some with ruby) on a text layer,
// against the warm glyph lookups alone for the same characters in the same run.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/font/FakeFont.h"
#include "display/TextLayer.h"
#include "font/FontRenderer.h"
#include "platform/Window.h"
#include "render/software/SoftwareRenderer.h"

namespace {

using namespace solvane;

using bench::SecondsOf;

// Point sizes of the base text and of the ruby; the lookup pass sets each in turn, so it fetches
// glyphs at the same sizes the layout used.
constexpr int kBaseSize = 16;
constexpr int kRubySize = 8;

// Encodes a code point as UTF-8 in one, two or three bytes; every code Page makes is below
// 0x10000. For example, 0x3042 gives 0xE3, 0x81, 0x82.
std::string Utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// One piece of the page: a text for AddText, or a base text with its ruby.
struct TPiece {
    std::string text;
    std::string ruby;
    bool block = false;
};

// 2,000 characters: runs of kana and kanji with punctuation, Latin words, and every tenth run a
// two-kanji word with four kana of ruby. The codes of every base and ruby character go to the lists.
std::vector<TPiece> Page(std::vector<uint32_t>& baseCodes, std::vector<uint32_t>& rubyCodes) {
    std::vector<TPiece> pieces;
    int chars = 0;
    // Whole pieces are added until the count reaches 2,000, so the page can end a few characters
    // over, and chars counts ruby characters as well as base ones.
    for (int run = 0; chars < 2000; ++run) {
        TPiece p;
        // Every tenth run (9, 19, ...) is a ruby block: for run 9 the base kanji are 0x4E00 + 117
        // and 0x4E00 + 124, and the ruby kana start at 0x3042 + 9.
        if (run % 10 == 9) {
            p.block = true;
            for (int i = 0; i < 2; ++i) {
                const uint32_t c = 0x4E00 + uint32_t((run * 13 + i * 7) % 500);
                p.text += Utf8(c);
                baseCodes.push_back(c);
            }
            for (int i = 0; i < 4; ++i) {
                const uint32_t c = 0x3042 + uint32_t((run + i) % 80);
                p.ruby += Utf8(c);
                rubyCodes.push_back(c);
            }
            chars += 6;
        } else if (run % 2 == 0) {
            // Even runs hold twelve characters: a kanji at positions 0, 3, 6 and 9, kana
            // elsewhere, and 0x3002 as the twelfth.
            for (int i = 0; i < 12; ++i) {
                const uint32_t c = i == 11 ? 0x3002
                                           : (i % 3 ? 0x3042 + uint32_t((run + i) % 80)
                                                    : 0x4E00 + uint32_t((run * 7 + i) % 500));
                p.text += Utf8(c);
                baseCodes.push_back(c);
            }
            chars += 12;
        } else {
            const char* words[] = {"The ", "quick ", "brown ", "fox, ", "jumps ", "over ", "lazy ", "dogs. "};
            for (int i = 0; i < 3; ++i)
                p.text += words[(run + i) % 8];
            // The words are ASCII, so each byte is its own code and the text's byte size is its
            // character count.
            for (unsigned char c : p.text)
                baseCodes.push_back(c);
            chars += int(p.text.size());
        }
        pieces.push_back(std::move(p));
    }
    return pieces;
}

void BM_TextLayerPage(benchmark::State& state) {
    // Clearing the shared caches first makes the warm-up below the one that fills them, and the
    // closing call leaves no glyphs behind for the next benchmark.
    CFontRenderer::ResetCaches();
    CHeadlessWindow window(1280, 720);
    auto soft = std::make_shared<CGdiRenderer>();
    // A true return from Initialize is taken as failure, as with SetFont further down.
    if (soft->Initialize(&window)) {
        state.SkipWithError("no software renderer");
        return;
    }
    auto font = std::make_shared<test::CFakeFont>();
    font->anyCode = true;
    auto fonts = std::make_shared<CFontRenderer>(std::vector<FontPtr>{font}, soft);
    CTextLayer layer(fonts, std::make_shared<CDisplayContext>(soft, nullptr, nullptr));
    layer.SetEncoding(2);
    CTextLayer::CProperty& p = layer.GetProperty();
    p.face = p.rubyFace = "Fake";
    p.size = kBaseSize;
    p.rubySize = kRubySize;
    p.width = 1600;  // a hundred characters a line
    p.height = 100000;

    std::vector<uint32_t> baseCodes, rubyCodes;
    const std::vector<TPiece> pieces = Page(baseCodes, rubyCodes);
    // Lays out the whole page and arranges it; a negative result from adding any piece stops the
    // process, so no partial page is ever timed.
    const auto layOut = [&] {
        for (const TPiece& piece : pieces) {
            const int r = piece.block ? layer.AddBlock(piece.text, piece.ruby) : layer.AddText(piece.text);
            if (r < 0) std::abort();
        }
        layer.Arrange();
    };
    layOut();  // warms the glyph cache
    // Read while the warm-up page is still laid out, before ClearPage empties it.
    const int characters = layer.GetCharCounter();
    layer.ClearPage();

    // Fetches every glyph of one list at one size and feeds the summed widths to DoNotOptimize, so
    // the lookups cannot be dropped.
    const auto lookUp = [&](const std::vector<uint32_t>& codes, int size) {
        if (fonts->SetFont("Fake", size, false, false, false, false)) std::abort();
        float width = 0;
        for (uint32_t c : codes)
            width += fonts->GetGlyphImage(c, p.color, p.shadowColor, p.outlineColor).GetWidth();
        benchmark::DoNotOptimize(width);
    };
    // Taken after the warm-up: if the font's lookup counter moves during the timed iterations, a
    // glyph was rendered again instead of being found in the cache, and the run is flagged.
    const int lookupsBefore = font->lookups;
    double layout = 0, lookups = 0;
    for (auto _ : state) {
        layout += SecondsOf(layOut);
        // Clearing the page is kept out of both measures, yet each layout still starts on an empty
        // page.
        state.PauseTiming();
        layer.ClearPage();
        state.ResumeTiming();
        lookups += SecondsOf([&] {
            lookUp(baseCodes, kBaseSize);
            lookUp(rubyCodes, kRubySize);
        });
    }
    if (font->lookups != lookupsBefore) state.SkipWithError("a cached glyph was rendered again");
    const double n = double(state.iterations());
    state.counters["characters"] = characters;
    state.counters["layout_us"] = layout / n * 1e6;
    state.counters["lookups_us"] = lookups / n * 1e6;
    // How many times slower the layout is than the bare lookups of the same characters; for
    // example, 300 us against 60 us gives 5.
    state.counters["x_lookups"] = lookups > 0 ? layout / lookups : 0;
    state.SetItemsProcessed(state.iterations() * characters);
    CFontRenderer::ResetCaches();
}
BENCHMARK(BM_TextLayerPage)->Unit(benchmark::kMicrosecond);

}  // namespace
