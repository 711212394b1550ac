// Finding the disk file for an engine path. Games made on Windows spell their file names in any
// letter case and in Shift_JIS, so after the exact bytes fail we try the UTF-8 spelling and then
// match each component against the folder's listing with ASCII case folded.
#include "file/DiskPath.h"
#include "base/Multibyte.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "file/TextEncoding.h"

namespace solvane::DiskPath {

namespace {

// Folded name → the names in the folder that fold to it, sorted so that the choice among
// several spellings does not depend on the order the file system lists them in.
using LISTING = std::unordered_map<std::string, std::vector<std::string>>;

std::unordered_map<std::string, std::shared_ptr<const LISTING>>& ListingCache() {
    static std::unordered_map<std::string, std::shared_ptr<const LISTING>> cache;
    return cache;
}

// Only regular files count: a folder or a FIFO opened for reading would fail or block later.
bool IsRegular(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const LISTING& Listing(const std::string& folder) {
    auto& cache = ListingCache();
    auto it = cache.find(folder);
    if (it != cache.end()) return *it->second;
    // A folder that cannot be listed is remembered as empty until the cache is cleared.
    auto listing = std::make_shared<LISTING>();
    if (DIR* d = opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            (*listing)[AsciiLower(name)].push_back(name);
        }
        closedir(d);
    }
    for (auto& [folded, names] : *listing)
        std::sort(names.begin(), names.end());
    return *cache.emplace(folder, std::move(listing)).first->second;
}

// Appends one component; an empty component keeps the doubled separator it came from.
std::string Join(const std::string& folder, const std::string& component) {
    if (folder.empty()) return component;
    if (folder == "/") return "/" + component;
    return folder + "/" + component;
}

// The native path whose components match those of `native` up to ASCII case, or "". The game
// data folder itself is taken as given; only the components of the engine path are matched.
std::string MatchCase(const std::string& native) {
    std::string current;
    size_t start = 0;
    if (native[0] == '/') {
        current = "/";
        start = 1;
    } else {
        current = GameFolder();
    }
    std::vector<std::string> components;
    for (size_t i = start;;) {
        const size_t slash = native.find('/', i);
        components.push_back(native.substr(i, slash == std::string::npos ? std::string::npos : slash - i));
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    for (size_t k = 0; k < components.size(); ++k) {
        const std::string& component = components[k];
        const bool last = k + 1 == components.size();
        const std::string exact = Join(current, component);
        if (component.empty() || component == "." || component == ".." ||
            (last ? IsRegular(exact) : IsDirectory(exact))) {
            current = exact;
            continue;
        }
        const LISTING& listing = Listing(current);
        auto it = listing.find(AsciiLower(component));
        if (it == listing.end()) return {};
        bool found = false;
        for (const std::string& name : it->second) {
            const std::string candidate = Join(current, name);
            if (last ? IsRegular(candidate) : IsDirectory(candidate)) {
                current = candidate;
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    return IsRegular(current) ? current : std::string();
}

std::string& GameFolderStorage() {
    static std::string folder;
    return folder;
}

}  // namespace

void SetGameFolder(const std::string& nativePath) {
    GameFolderStorage() = nativePath;
}

const std::string& GameFolder() {
    return GameFolderStorage();
}

std::string ToNative(const std::string& enginePath) {
    const MULTIBYTE mode = TextEncoding::ScriptMultibyte();
    std::string out = enginePath;
    for (size_t i = 0; i < out.size();) {
        const size_t n = CharLength(mode, out.data() + i, out.size() - i);
        if (n == 1 && out[i] == '\\') out[i] = '/';
        i += n;
    }
    return out;
}

std::string InGameFolder(const std::string& nativePath) {
    if (!nativePath.empty() && nativePath[0] == '/') return nativePath;
    const std::string& base = GameFolder();
    if (base.empty()) return nativePath;
    return base.back() == '/' ? base + nativePath : base + "/" + nativePath;
}

std::string Resolve(const std::string& enginePath) {
    // A NUL would cut the path short inside the C library and name some other file.
    if (enginePath.empty() || enginePath.find('\0') != std::string::npos) return {};

    std::vector<std::string> spellings{ToNative(enginePath)};
    const bool highBytes = std::any_of(enginePath.begin(), enginePath.end(),
                                       [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    if (highBytes) {
        // After conversion no byte of a multibyte character is 0x5C, so every `\` is a separator.
        std::string utf8;
        if (!TextEncoding::SjisToUtf8(enginePath, utf8)) {
            std::replace(utf8.begin(), utf8.end(), '\\', '/');
            if (utf8 != spellings[0]) spellings.push_back(std::move(utf8));
        }
    }
    for (const std::string& s : spellings) {
        std::string full = InGameFolder(s);
        if (IsRegular(full)) return full;
    }
    for (const std::string& s : spellings) {
        std::string matched = MatchCase(s);
        if (!matched.empty()) return matched;
    }
    return {};
}

void ClearCache() {
    ListingCache().clear();
}

}  // namespace solvane::DiskPath
