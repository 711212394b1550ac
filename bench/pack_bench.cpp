// Loading the index of a version 9 archive with 100,000 entries, against reading the same index
// bytes with fread alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file/PackFile.h"
#include "file/PackWriter.h"

namespace {

using namespace solvane;

constexpr int ENTRIES = 100000;

// The archive, written once per process into a temporary folder that is removed at exit.
struct TArchive {
    std::string folder;
    std::string path;
    size_t indexSize = 0;
    bool failed = true;

    TArchive() {
        char tmpl[] = "/tmp/solvane-bench-pack-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        folder = tmpl;
        path = folder + "/root.pfs";
        CPackWriter w(9);
        char name[64];
        for (int i = 0; i < ENTRIES; ++i) {
            std::snprintf(name, sizeof name, "image\\chapter%02d\\bg%06d.png", i % 40, i);
            w.add(name, std::vector<uint8_t>(16, static_cast<uint8_t>(i)));
        }
        if (w.write(path)) return;
        // The header's size field: "pf9" then the index block size.
        FILE* f = std::fopen(path.c_str(), "rb");
        uint8_t header[7] = {};
        if (!f) return;
        failed = std::fread(header, 1, 7, f) != 7;
        std::fclose(f);
        indexSize = header[3] | header[4] << 8 | header[5] << 16 | static_cast<size_t>(header[6]) << 24;
    }
    ~TArchive() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

const TArchive& Archive() {
    static TArchive archive;
    return archive;
}

void Report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * ENTRIES);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Archive().indexSize));
}

// The whole load as the engine does it: header, unscrambling, digest, parsing, and the patch scan.
void BM_PackLoadIndex(benchmark::State& state) {
    const TArchive& a = Archive();
    if (a.failed) return state.SkipWithError("cannot write the archive");
    for (auto _ : state) {
        CPackFile::ClearLoadedArchives();
        auto index = CPackFile().loadIndex(a.path);
        if (!index || index->entries.size() != ENTRIES) return state.SkipWithError("index not loaded");
        benchmark::DoNotOptimize(index.get());
    }
    CPackFile::ClearLoadedArchives();
    Report(state);
}
BENCHMARK(BM_PackLoadIndex)->Unit(benchmark::kMillisecond);

// The same without the cache and the patch scan.
void BM_PackReadIndex(benchmark::State& state) {
    const TArchive& a = Archive();
    if (a.failed) return state.SkipWithError("cannot write the archive");
    for (auto _ : state) {
        CFile file;
        if (file.open(a.path)) return state.SkipWithError("cannot open the archive");
        auto index = CPackFile::ReadIndex(file, a.path);
        benchmark::DoNotOptimize(index.get());
    }
    Report(state);
}
BENCHMARK(BM_PackReadIndex)->Unit(benchmark::kMillisecond);

// Baseline: only the bytes of the index block, read with fread.
void BM_PackBaselineFread(benchmark::State& state) {
    const TArchive& a = Archive();
    if (a.failed) return state.SkipWithError("cannot write the archive");
    std::vector<uint8_t> buffer(a.indexSize);
    for (auto _ : state) {
        FILE* f = std::fopen(a.path.c_str(), "rb");
        if (!f) return state.SkipWithError("cannot open the archive");
        std::fseek(f, 7, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_PackBaselineFread)->Unit(benchmark::kMillisecond);

}  // namespace
