// Sequential 64 KiB reads of a 64 MiB scrambled archive entry through CPackFile, against plain
// fread of the same bytes, so the cost of entry bounds and descrambling shows as a ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file/PackFile.h"
#include "file/DiskPath.h"
#include "file/TextEncoding.h"

namespace {

using namespace solvane;

// The entry's bytes are 64 one-MiB copies of the same block (64 << 20 over 1 << 20), and each
// benchmark reads them in 64 KiB chunks, which is 1024 reads per pass.
constexpr size_t ENTRY_SIZE = 64u << 20;
constexpr size_t CHUNK = 64u << 10;
constexpr uint32_t ENTRY_OFFSET = 4096;  // an entry that does not start the container

// A temporary container holding one entry after a header-sized gap; removed at exit.
class CContainer {
public:
    CContainer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-bench-XXXXXX").string();
        // mkstemp replaces the XXXXXX in place and creates the file, so the path is unique and
        // already open for writing.
        const int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        m_path = pattern;
        std::vector<uint8_t> block(1u << 20);
        uint32_t x = 1;
        // A linear congruential step whose top byte fills each position.
        for (auto& b : block)
            b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        FILE* f = fdopen(fd, "wb");
        std::vector<uint8_t> gap(ENTRY_OFFSET, 0);
        // The zeroed gap comes first so the entry begins at ENTRY_OFFSET, not at byte 0.
        bool ok = f && std::fwrite(gap.data(), 1, gap.size(), f) == gap.size();
        for (size_t done = 0; ok && done < ENTRY_SIZE; done += block.size()) {
            ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        }
        if (!f || std::fclose(f) != 0 || !ok) std::abort();
    }
    ~CContainer() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const CContainer& Container() {
    // A function-local static: the file is written once, on first use by either benchmark, and
    // removed when the program exits.
    static CContainer container;
    return container;
}

void BM_PackEntryScrambledRead(benchmark::State& state) {
    DiskPath::SetGameFolder("");
    auto index = std::make_shared<CPackFile::CPackFileInfo>();
    index->path = Container().path();
    index->scrambled = true;
    for (size_t i = 0; i < index->key.size(); ++i)
        index->key[i] = static_cast<uint8_t>(i * 13 + 7);
    // ENTRY_SIZE fits the uint32_t size field, since 64 MiB is far below 4 GiB.
    const CPackFile::CFileInfo info(Container().path(), ENTRY_OFFSET, static_cast<uint32_t>(ENTRY_SIZE));
    std::vector<uint8_t> buffer(CHUNK);
    for (auto _ : state) {
        // A fresh object each iteration, so every pass opens the entry and reads it from its
        // start.
        CPackFile f;
        // A true return is handled as a failure to open.
        if (f.openEntry("bench.bin", info, index)) {
            state.SkipWithError("cannot open the entry");
            break;
        }
        size_t total = 0;
        // Reads until read returns 0, so `total` shows whether the entry's bounds gave exactly
        // ENTRY_SIZE bytes.
        for (size_t n; (n = f.read(buffer.data(), buffer.size())) > 0;)
            total += n;
        benchmark::DoNotOptimize(buffer.data());
        if (total != ENTRY_SIZE) state.SkipWithError("short read");
    }
    // For example, 5 iterations report 5 × 64 MiB = 320 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ENTRY_SIZE));
}
// UseRealTime measures wall time, so file I/O waits are counted along with processor time.
BENCHMARK(BM_PackEntryScrambledRead)->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseRealTime();

// Baseline: the same bytes with fread and nothing else.
void BM_PackEntryBaselineFread(benchmark::State& state) {
    std::vector<uint8_t> buffer(CHUNK);
    for (auto _ : state) {
        FILE* f = std::fopen(Container().path().c_str(), "rb");
        // The seek skips the gap so both benchmarks read the same bytes.
        if (!f || std::fseek(f, ENTRY_OFFSET, SEEK_SET) != 0) {
            state.SkipWithError("cannot open the container");
            if (f) std::fclose(f);
            break;
        }
        size_t total = 0;
        // min(left, CHUNK) stops the read at the entry's end, even if the file were longer.
        for (size_t left = ENTRY_SIZE, n;
             left > 0 && (n = std::fread(buffer.data(), 1, std::min(left, CHUNK), f)) > 0; left -= n)
            total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
        if (total != ENTRY_SIZE) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ENTRY_SIZE));
}
BENCHMARK(BM_PackEntryBaselineFread)->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseRealTime();

}  // namespace
