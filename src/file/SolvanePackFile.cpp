// The lookup order of every game-data read: an alias is expanded, then the disk, the root archive
// (patches merged) and archives standing in for folders are tried in turn; a path found nowhere
// is remembered so that scripts probing for optional files do not hit the disk again.
#include "file/SolvanePackFile.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "file/DiskPath.h"
#include "file/TextEncoding.h"

namespace solvane {

namespace {

// A script probing generated names could grow the set without end; past this many paths it
// starts again from empty, which only costs repeated disk lookups.
constexpr size_t MAX_MISSING_PATHS = 100000;

std::string& RootArchivePath() {
    static std::string path;
    return path;
}

std::map<std::string, std::string>& MagicPaths() {
    static std::map<std::string, std::string> paths;
    return paths;
}

std::unordered_set<std::string>& MissingPaths() {
    static std::unordered_set<std::string> paths;
    return paths;
}

// Positions of the `\` separators, skipping multibyte characters (a Shift_JIS second byte may be
// 0x5C).
std::vector<size_t> Separators(const std::string& path) {
    const MULTIBYTE mode = TextEncoding::ScriptMultibyte();
    std::vector<size_t> at;
    for (size_t i = 0; i < path.size();) {
        const size_t n = CharLength(mode, path.data() + i, path.size() - i);
        if (n == 1 && path[i] == '\\') at.push_back(i);
        i += n;
    }
    return at;
}

// ":name\rest" → base of name + "\rest"; false when the alias is malformed or unknown.
bool ExpandAlias(const std::string& path, std::string& out) {
    if (path.size() < 2 || path[1] == '/') return false;
    const MULTIBYTE mode = TextEncoding::ScriptMultibyte();
    size_t end = 1;
    while (end < path.size()) {
        const size_t n = CharLength(mode, path.data() + end, path.size() - end);
        if (n == 1 && (path[end] == '\\' || path[end] == '/')) break;
        end += n;
    }
    if (end == 1) return false;
    const auto& paths = MagicPaths();
    auto it = paths.find(path.substr(1, end - 1));
    if (it == paths.end()) return false;
    out = it->second + path.substr(end);
    return true;
}

}  // namespace

std::shared_ptr<CFile> CSolvanePackFile::clone(bool copy) const {
    auto f = std::make_shared<CSolvanePackFile>();
    if (copy) copyStateTo(*f);
    return f;
}

bool CSolvanePackFile::open(const std::string& requested) {
    close();
    std::string path = requested;
    if (!path.empty() && path[0] == ':' && !ExpandAlias(requested, path)) return true;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.empty()) return true;

    auto& missing = MissingPaths();
    if (missing.count(path)) return true;

    // 1. A loose file on disk overrides every archive.
    if (!CPackFile::open(path)) {
        m_path = path;
        return false;
    }

    // An entry of a patch reads, and descrambles, with the patch's own index.
    auto tryIndex = [&](const std::shared_ptr<const CPackFileInfo>& index, const std::string& name) {
        if (!index) return false;
        auto it = index->entries.find(name);
        if (it == index->entries.end()) return false;
        std::shared_ptr<const CPackFileInfo> owner = index;
        auto patch = index->patchOf.find(name);
        if (patch != index->patchOf.end() && patch->second) owner = patch->second;
        return !openEntry(path, it->second, owner);
    };

    // 2. The root archive with its patches.
    if (!RootArchive().empty() && tryIndex(loadIndex(RootArchive()), path)) return false;

    // 3. Archives standing in for folders: a prefix of the path names the archive, the rest is
    // the entry. Archives already loaded are preferred over ones still on disk, and within each
    // pass shorter prefixes win.
    const std::vector<size_t> seps = Separators(path);
    if (!seps.empty()) {
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t sep : seps) {
                const std::string prefix = path.substr(0, sep);
                const std::string rest = path.substr(sep + 1);
                for (const std::string& archive : {prefix, prefix + ".pfs"}) {
                    auto index = pass == 0 ? LoadedIndex(archive) : loadIndex(archive);
                    if (tryIndex(index, rest)) return false;
                }
            }
        }
    }

    if (missing.size() >= MAX_MISSING_PATHS) missing.clear();
    missing.insert(path);
    return true;
}

void CSolvanePackFile::SetRootArchive(const std::string& path) {
    // Paths missed under another root archive may be found under this one.
    if (path != RootArchivePath()) MissingPaths().clear();
    RootArchivePath() = path;
}

const std::string& CSolvanePackFile::RootArchive() {
    return RootArchivePath();
}

void CSolvanePackFile::SetMagicPath(const std::string& alias, const std::string& basePath) {
    if (basePath.empty()) {
        MagicPaths().erase(alias);
    } else {
        MagicPaths()[alias] = basePath;
    }
}

void CSolvanePackFile::ClearMagicPaths() {
    MagicPaths().clear();
}

void CPackFile::ClearCaches() {
    ClearLoadedArchives();
    MissingPaths().clear();
    DiskPath::ClearCache();
}

std::shared_ptr<CFile> CSolvanePackFileFactory::create() const {
    return std::make_shared<CSolvanePackFile>();
}

}  // namespace solvane
