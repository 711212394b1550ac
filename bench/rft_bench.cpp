// 400 glyphs of a rendered font file through CRenderedFont::GetGlyph (index lookup, the bounded
// record stream, the image loaders), against the PNG loader decoding the same 400 records from
// memory, in one run.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "font/RenderedFont.h"
#include "render/ImageLoaders.h"
#include "render/image/MemoryFile.h"
#include "render/image/Png.h"

namespace {

using namespace solvane;
using bench::CpuSeconds;

constexpr int kGlyphs = 400;
constexpr int kSize = 24;
constexpr uint32_t kFirstCode = 0x889F;  // the first kanji of Shift_JIS
constexpr uint32_t kEntries = 94 + 63 + 7869 + 2661 + 2493;

uint64_t Position(uint32_t code) {
    return 94 + 63 + (code - 0x8140);
}

// Anti-aliased strokes of a different shape per glyph, so that each record compresses like a
// real glyph rather than a flat block.
std::vector<uint8_t> GlyphPng(int index) {
    CSurface s;
    if (s.Create(kSize, kSize, ISurface::BITS_8, 0)) std::abort();
    for (int y = 0; y < kSize; ++y) {
        uint8_t* row = s.GetLine(y);
        for (int x = 0; x < kSize; ++x) {
            const int a = std::abs((x * (index % 7 + 1) + y * (index % 5 + 2)) % 17 - 8);
            const int b = std::abs((x - y + index) % 11 - 5);
            row[x] = static_cast<uint8_t>(std::clamp(255 - 40 * std::min(a, b), 0, 255));
        }
    }
    std::vector<uint8_t> out;
    CPng png;
    if (png.WriteToMemory(s, out, {})) std::abort();
    return out;
}

struct TFixture {
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> file;

    TFixture() {
        file = {'r', 'f', 't', '1'};
        file.resize(4 + 8 * size_t{kEntries});
        for (int i = 0; i < kGlyphs; ++i) {
            records.push_back(GlyphPng(i));
            const size_t at = 4 + 8 * Position(kFirstCode + static_cast<uint32_t>(i));
            const auto offset = static_cast<uint32_t>(file.size());
            const auto size = static_cast<uint32_t>(records.back().size());
            for (int k = 0; k < 4; ++k) {
                file[at + static_cast<size_t>(k)] = static_cast<uint8_t>(offset >> (8 * k));
                file[at + 4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (8 * k));
            }
            file.insert(file.end(), records.back().begin(), records.back().end());
        }
    }
};

const TFixture& Fixture() {
    static const TFixture f;
    return f;
}

// The font file served from memory, as a file of an archive is.
class CFontInMemory : public CFileFactory {
public:
    std::shared_ptr<CFile> create() const override { return std::make_shared<CFileOfFont>(); }

private:
    class CFileOfFont : public CMemoryFile {
    public:
        bool open(const std::string& name) override {
            if (name != "bench_24.rft") return true;
            CMemoryFile::operator=(CMemoryFile(Fixture().file));
            return false;
        }
    };
};

bool DecodeRecords(CPng& png, CSurface& s) {
    bool failed = false;
    for (const auto& record : Fixture().records)
        failed |= png.LoadFromMemory(s, record.data(), record.size());
    return failed;
}

void BM_RftGlyphs400(benchmark::State& state) {
    auto files = std::make_shared<CFontInMemory>();
    CRenderedFont font(CImageLoaders::CreateStandard(files), files);
    if (font.Select("bench", 128, kSize, false, false, false)) {
        state.SkipWithError("select failed");
        return;
    }
    CPng png;
    CSurface baselineSurface;
    double best = 1e9;
    double bestBaseline = 1e9;
    for (auto _ : state) {
        // The baseline is timed in every iteration too, so both minimums have the same chances.
        double start = CpuSeconds();
        bool failed = false;
        for (int i = 0; i < kGlyphs; ++i) {
            TGlyph g;
            failed |= font.GetGlyph(kFirstCode + static_cast<uint32_t>(i), g);
            benchmark::DoNotOptimize(g.bitmap);
        }
        best = std::min(best, CpuSeconds() - start);
        state.PauseTiming();
        start = CpuSeconds();
        failed |= DecodeRecords(png, baselineSurface);
        bestBaseline = std::min(bestBaseline, CpuSeconds() - start);
        state.ResumeTiming();
        if (failed) state.SkipWithError("a glyph failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
    // 400 glyphs over the PNG loader decoding their records from memory.
    state.counters["x_png_memory"] = best / bestBaseline;
}
BENCHMARK(BM_RftGlyphs400)->Unit(benchmark::kMillisecond);

void BM_RftBaselinePngMemory(benchmark::State& state) {
    CPng png;
    CSurface s;
    for (auto _ : state)
        if (DecodeRecords(png, s)) state.SkipWithError("decode failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_RftBaselinePngMemory)->Unit(benchmark::kMillisecond);

}  // namespace
