// Feeds arbitrary bytes to the pack index reader as an archive file, then reads a few bytes of a
// bounded number of its entries, from the start, the middle and the end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "file/PackFile.h"

namespace {

using namespace solvane;

constexpr size_t MAX_ENTRIES = 64;

// One file per process, rewritten for every input and removed at exit. A plain array outlives
// every exit handler, unlike a string object.
char g_path[64];

const char* ArchivePath() {
    if (!g_path[0]) {
        std::snprintf(g_path, sizeof g_path, "/tmp/solvane-fuzz-pack-%ld.pfs", static_cast<long>(getpid()));
        std::atexit([] { std::remove(g_path); });
    }
    return g_path;
}

bool WriteArchive(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(ArchivePath(), "wb");
    if (!f) return true;
    const bool failed = size && std::fwrite(data, 1, size, f) != size;
    return std::fclose(f) != 0 || failed;
}

void ReadSome(CPackFile& f, int64_t at, int origin) {
    uint8_t buffer[32];
    if (f.seek(at, origin)) (void)f.read(buffer, sizeof buffer);
    (void)f.tell();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (WriteArchive(data, size)) return 0;
    CPackFile::ClearLoadedArchives();
    CFile file;
    if (file.open(ArchivePath())) return 0;
    auto index = CPackFile::ReadIndex(file, ArchivePath());
    file.close();
    if (!index) return 0;
    size_t done = 0;
    for (const auto& [name, info] : index->entries) {
        if (done++ == MAX_ENTRIES) break;
        if (info.container != ArchivePath() || uint64_t{info.offset} + info.size > size) std::abort();
        CPackFile f;
        if (f.openEntry(name, info, index)) continue;
        ReadSome(f, 0, CFile::SEEK_FROM_START);
        ReadSome(f, info.size / 2, CFile::SEEK_FROM_START);
        ReadSome(f, -1, CFile::SEEK_FROM_END);
        ReadSome(f, 1, CFile::SEEK_FROM_CURRENT);
    }
    return 0;
}
