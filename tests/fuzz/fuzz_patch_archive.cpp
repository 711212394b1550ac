// Lays one or two fuzzed patch archives over a sound root archive and looks names up through the
// file layer the loaders use: every name the merged index lists must open, with the size its
// index gives, from the patch that holds it last; an entry no patch replaced keeps its bytes.
//
// Input: byte 0 picks the two patch numbers, bytes 1-2 the size of the first patch, the rest is the
// first patch followed by the second.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "support/ArchiveBytes.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

// Names use the archives' own separator.
const std::vector<std::pair<std::string, std::string>> kBase = {
    {"main.iet", "[var name=\"t.a\" data=\"1\"]\n"},
    {"image\\bg.png", "not really a picture"},
    {"empty.txt", ""},
    {"system.ini", "[WINDOWS]\nWIDTH=640\n"},
};
const int kPatchNumbers[4] = {0, 1, 7, 999};
// Entry bytes read at most per name; an entry is at most as large as its patch.
constexpr size_t MAX_READ = 1 << 20;
constexpr size_t MAX_NAMES = 256;

std::string PatchPath(const std::string& root, int number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return root + suffix;
}

std::string ReadAll(CSolvanePackFile& f) {
    std::string out;
    char buffer[4096];
    while (out.size() < MAX_READ) {
        const size_t n = f.read(buffer, sizeof buffer);
        if (n == 0) break;
        out.append(buffer, n);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root =
        fuzz::WriteScratch("patch/arch/base.pfs", test::VersionZeroArchive(kBase));
    // Loose files are looked for first; an empty game folder leaves the archives to answer.
    static const std::string game = [] {
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/patch/game");
        return fuzz::ScratchFolder() + "/patch/game";
    }();
    if (size < 3) return 0;
    int numbers[2] = {kPatchNumbers[data[0] & 3], kPatchNumbers[(data[0] >> 2) & 3]};
    const size_t rest = size - 3;
    const size_t firstSize = (size_t(data[1]) | size_t(data[2]) << 8) % (rest + 1);
    const std::string first(reinterpret_cast<const char*>(data) + 3, firstSize);
    const std::string second(reinterpret_cast<const char*>(data) + 3 + firstSize, rest - firstSize);
    for (int n : kPatchNumbers)
        std::filesystem::remove(PatchPath(root, n));
    fuzz::WriteScratch("patch/arch/" + std::filesystem::path(PatchPath(root, numbers[0])).filename().string(),
                       first);
    if (numbers[1] != numbers[0])
        fuzz::WriteScratch(
            "patch/arch/" + std::filesystem::path(PatchPath(root, numbers[1])).filename().string(), second);

    DiskPath::SetGameFolder(game);
    CSolvanePackFile::SetRootArchive(root);
    CSolvanePackFile::ClearMagicPaths();
    CPackFile::ClearCaches();

    CSolvanePackFile lister;
    std::vector<std::string> names;
    Check(!lister.list(root, names));
    // The patches only add and replace.
    for (const auto& [name, bytes] : kBase)
        Check(std::find(names.begin(), names.end(), name) != names.end());

    // Which patch holds each name last: the higher number wins.
    std::map<std::string, std::string> holder;
    int ordered[2] = {std::min(numbers[0], numbers[1]), std::max(numbers[0], numbers[1])};
    for (int n : ordered) {
        const auto patch = CPackFile::LoadedIndex(PatchPath(root, n));
        if (!patch) continue;
        for (const auto& [name, info] : patch->entries)
            holder[name] = info.container;
    }

    size_t looked = 0;
    for (const std::string& name : names) {
        if (++looked > MAX_NAMES) break;
        // A name with '/' cannot be asked for (lookups turn '/' into the archives' separator),
        // one starting with ':' reads as an alias, and a loose file on disk answers before any
        // archive ("..\\arch\\base.pfs").
        if (name.empty() || name[0] == ':' || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            continue;
        CSolvanePackFile f;
        Check(!f.open(name));
        if (f.containerName().empty()) continue;
        const auto held = holder.find(name);
        Check(f.containerName() == (held != holder.end() ? held->second : root));
        Check(f.size() == static_cast<int64_t>(f.entryInfo().size));
        const std::string bytes = ReadAll(f);
        Check(bytes.size() == std::min<size_t>(f.entryInfo().size, MAX_READ) || bytes.size() >= MAX_READ);
        if (held == holder.end()) {
            for (const auto& [baseName, baseBytes] : kBase)
                if (baseName == name) Check(bytes == baseBytes);
        }
        // The same name with the other separator, and a name that no archive holds.
        std::string slashed = name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        CSolvanePackFile again;
        Check(!again.open(slashed));
    }
    CSolvanePackFile missing;
    Check(missing.open("no such entry.txt"));
    return 0;
}
