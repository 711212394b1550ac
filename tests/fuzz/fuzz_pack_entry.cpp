// Reads every entry of a fuzzed archive with random seeks and reads, checking that no read or seek
// ever leaves the entry, whatever offsets and sizes the index claims.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/TextEncoding.h"

namespace {

using namespace solvane;

// One scratch archive per process, rewritten for each input and removed after it.
const std::string& ScratchPath() {
    static const std::string path = "/tmp/solvane-fuzz-pack-entry-" + std::to_string(getpid()) + ".pfs";
    return path;
}

struct TRemoveScratch {
    ~TRemoveScratch() { std::remove(ScratchPath().c_str()); }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DiskPath::SetGameFolder("");
    const TRemoveScratch removeScratch;
    FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    CFile archive;
    if (archive.open(ScratchPath())) return 0;
    auto index = CPackFile::ReadIndex(archive, ScratchPath());
    archive.close();
    if (!index) return 0;
    // Half the inputs read their entries scrambled with a key taken from the input itself.
    index->scrambled = size > 0 && (data[size - 1] & 1);
    for (size_t i = 0; i < index->key.size() && i < size; ++i)
        index->key[i] = data[i];

    uint32_t rng = static_cast<uint32_t>(size) * 2654435761u;
    auto next = [&rng]() {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    std::vector<uint8_t> buffer(4096);
    size_t opened = 0;
    for (const auto& [name, info] : index->entries) {
        if (++opened > 64) break;
        CPackFile entry;
        if (entry.openEntry(name, info, index)) continue;
        const int64_t entrySize = entry.size();
        Check(entrySize == static_cast<int64_t>(info.size));
        for (int step = 0; step < 32; ++step) {
            const int64_t before = entry.tell();
            const int64_t offset =
                static_cast<int64_t>(next() % (2 * (info.size + 16))) - static_cast<int64_t>(info.size + 16);
            if (!entry.seek(offset, static_cast<int>(next() % 3))) Check(entry.tell() == before);
            const int64_t pos = entry.tell();
            Check(pos >= 0 && pos <= entrySize);
            const size_t got = entry.read(buffer.data(), next() % buffer.size());
            Check(static_cast<int64_t>(got) <= entrySize - pos);
        }
    }
    return 0;
}
