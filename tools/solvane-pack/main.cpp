// solvane-pack: packs a folder into a pack archive (or a numbered patch), lists an archive and
// extracts it. Reading goes through the engine's own index loader and entry reader.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file/PackFile.h"
#include "file/PackWriter.h"

namespace {

using namespace solvane;
namespace fs = std::filesystem;

// A command-line front end to the pack format. The first argument picks c, t or x, the later ones
// are options and operands, and failures are reported on stderr. c collects the regular files
// below a folder, names them by their backslash-separated relative paths in sorted order, and
// hands them to CPackWriter. t and x open the archive with CPackFile::loadIndex, whose index also
// lists patch entries through patchOf. x copies each entry through openEntry into a temporary
// file, renames it into place, and refuses names that would land outside the destination.
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: solvane-pack c [-v VERSION] [--patch N] [--archive-table HEX] [--stub] ARCHIVE FOLDER\n"
    "       solvane-pack t [--archive-table HEX] ARCHIVE\n"
    "       solvane-pack x [--archive-table HEX] ARCHIVE [DEST]\n"
    "  c  pack FOLDER (recursively, names sorted) into ARCHIVE, or into the patch ARCHIVE.NNN\n"
    "     -v VERSION         archive version 0 to 9 (default 9)\n"
    "     --patch N          write the patch number N (0 to 999) instead of the archive\n"
    "     --stub             put an executable stub before the archive\n"
    "  t  list the entries of ARCHIVE and its patches with their sizes\n"
    "  x  extract ARCHIVE and its patches into DEST (default: the current folder)\n"
    "  --archive-table HEX   the 20-byte table of scrambled indices, 40 hexadecimal digits\n";

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "solvane-pack: %s\n", problem);
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

struct TOptions {
    char command = 0;
    int version = 9;
    int patch = -1;
    bool stub = false;
    std::vector<std::string> args;
};

// Whole-string decimal in [lo, hi]; true on failure.
bool ParseNumber(const std::string& text, int lo, int hi, int& out) {
    // At most four digits, so the value cannot overflow. "0042" reads as 42, while "+1", "" and
    // out-of-range values such as -v 10 fail.
    if (text.empty() || text.size() > 4) return true;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return true;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return true;
    out = v;
    return false;
}

// The relative path an entry name stands for, or "" when it would land outside the destination:
// absolute names, drive letters, ".." components and zero bytes are refused.
std::string SafeRelativePath(const std::string& name) {
    // Refuses empty names, names holding a zero byte, names starting with a separator, and,
    // through the ':' test, drive-letter names such as C:x.
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    if (name[0] == '\\' || name[0] == '/') return {};
    if (name.size() >= 2 && name[1] == ':') return {};
    std::string out;
    size_t i = 0;
    // Splits on both separators; running up to i == size also visits a last, empty part.
    // "./a//b\c" gives "a/b/c", "a\..\b" gives "", and a name made only of "." parts or separators
    // also gives "", which the caller refuses.
    while (i <= name.size()) {
        size_t j = name.find_first_of("\\/", i);
        if (j == std::string::npos) j = name.size();
        const std::string part = name.substr(i, j - i);
        if (part == "..") return {};
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        i = j + 1;
    }
    return out;
}

// The index that holds an entry's bytes: a patch entry reads and descrambles with its patch's.
std::shared_ptr<const CPackFile::CPackFileInfo> OwnerOf(const std::shared_ptr<const CPackFile::CPackFileInfo>& index,
                                                         const std::string& name) {
    auto it = index->patchOf.find(name);
    return it != index->patchOf.end() ? it->second : index;
}

std::vector<std::string> SortedNames(const CPackFile::CPackFileInfo& index) {
    std::vector<std::string> names;
    names.reserve(index.entries.size());
    for (const auto& [name, info] : index.entries) names.push_back(name);
    // Sorting gives t and x a fixed, name-ordered output.
    std::sort(names.begin(), names.end());
    return names;
}

int Create(const TOptions& o) {
    if (o.args.size() != 2) return Usage("c needs ARCHIVE and FOLDER");
    std::string target = o.args[0];
    if (o.patch >= 0) {
        char suffix[16];
        // Patch 7 turns ARCHIVE into ARCHIVE.007; %03d pads every number in 0 to 999 to three
        // digits.
        std::snprintf(suffix, sizeof suffix, ".%03d", o.patch);
        target += suffix;
    }
    const fs::path folder = o.args[1];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "solvane-pack: not a folder: %s\n", folder.c_str());
        return 1;
    }

    struct TFile {
        std::string name;
        fs::path path;
    };
    std::vector<TFile> files;
    fs::recursive_directory_iterator it(folder, ec), end;
    // A walk error ends the loop and is reported below. Errors on a single entry only go to
    // fileEc: equivalent then returns false, so on a first pack, when target does not exist yet,
    // nothing is skipped.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        // An archive written into the folder it packs must not pack an older copy of itself.
        if (fs::equivalent(it->path(), target, fileEc)) continue;
        const std::string rel = it->path().lexically_relative(folder).generic_string();
        // generic_string separates with '/', so a backslash here belongs to a real file name and
        // would read back as a separator.
        if (rel.find('\\') != std::string::npos) {
            std::fprintf(stderr, "solvane-pack: a file name holds a backslash, the archive separator: %s\n",
                         rel.c_str());
            return 1;
        }
        std::string name = rel;
        std::replace(name.begin(), name.end(), '/', '\\');
        files.push_back({std::move(name), it->path()});
    }
    if (ec) {
        std::fprintf(stderr, "solvane-pack: cannot read %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // Sorting by archive name makes the entry order independent of the order of the directory
    // walk.
    std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) { return a.name < b.name; });

    CPackWriter writer(o.version);
    if (o.stub) writer.setStub(CPackWriter::STUB_START_AT_28);
    for (const TFile& f : files) {
        // addFile and write return true on failure and leave the reason in error().
        if (writer.addFile(f.name, f.path.string())) {
            std::fprintf(stderr, "solvane-pack: %s\n", writer.error().c_str());
            return 1;
        }
    }
    if (writer.write(target)) {
        std::fprintf(stderr, "solvane-pack: %s\n", writer.error().c_str());
        return 1;
    }
    std::printf("%s: %zu entries, version %d\n", target.c_str(), files.size(), o.version);
    return 0;
}

std::shared_ptr<const CPackFile::CPackFileInfo> Open(const std::string& archive) {
    auto index = CPackFile().loadIndex(archive);
    // A null index is reported here, and every caller then exits 1.
    if (!index) std::fprintf(stderr, "solvane-pack: not an archive: %s\n", archive.c_str());
    return index;
}

int List(const TOptions& o) {
    if (o.args.size() != 1) return Usage("t needs ARCHIVE");
    auto index = Open(o.args[0]);
    if (!index) return 1;
    for (const std::string& name : SortedNames(*index)) {
        const CPackFile::CFileInfo& info = index->entries.at(name);
        // Entries that come from a patch print their container as a third column.
        if (index->patchOf.count(name))
            std::printf("%u\t%s\t%s\n", info.size, name.c_str(), info.container.c_str());
        else
            std::printf("%u\t%s\n", info.size, name.c_str());
    }
    return 0;
}

// Copies one entry to `target` through a temporary file beside it; true on failure.
bool ExtractOne(const std::string& name, const CPackFile::CFileInfo& info,
                const std::shared_ptr<const CPackFile::CPackFileInfo>& owner, const fs::path& target) {
    std::error_code ec;
    // Parent folders are created first, because an entry's path may name folders that are not
    // there yet.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "solvane-pack: cannot create %s: %s\n", target.parent_path().c_str(),
                     ec.message().c_str());
        return true;
    }
    CPackFile entry;
    if (entry.openEntry(name, info, owner)) {
        std::fprintf(stderr, "solvane-pack: cannot open the entry %s\n", name.c_str());
        return true;
    }
    // mkstemp replaces the six X characters and creates the file with mode 0600, hence the fchmod
    // to 0644. Writing beside the target keeps the final rename on one file system.
    std::string temp = target.string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "solvane-pack: cannot write beside %s: %s\n", target.c_str(), std::strerror(errno));
        return true;
    }
    (void)fchmod(fd, 0644);
    FILE* out = fdopen(fd, "wb");
    // If fdopen fails, the descriptor is closed here and failed skips the copy; the empty
    // temporary file is removed at the end.
    bool failed = out == nullptr;
    if (!out) ::close(fd);
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t copied = 0;
    // Reading stops at info.size or when read returns 0; copied then tells a short entry from a
    // complete one.
    while (!failed && copied < info.size) {
        const size_t got = entry.read(buffer.data(), buffer.size());
        if (got == 0) break;
        failed = std::fwrite(buffer.data(), 1, got, out) != got;
        copied += got;
    }
    if (out && std::fclose(out) != 0) failed = true;
    // A short copy is reported as an archive that ends inside the entry and a write error as an
    // unwritable target. Either way the temporary file is removed.
    if (!failed && copied != info.size) {
        std::fprintf(stderr, "solvane-pack: %s: the archive ends inside the entry\n", name.c_str());
        failed = true;
    } else if (failed) {
        std::fprintf(stderr, "solvane-pack: cannot write %s\n", target.c_str());
    }
    // rename replaces an existing target in one step, so a failed extraction never leaves a
    // half-written file under the entry's name.
    if (!failed && std::rename(temp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "solvane-pack: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        failed = true;
    }
    if (failed) std::remove(temp.c_str());
    return failed;
}

int Extract(const TOptions& o) {
    if (o.args.empty() || o.args.size() > 2) return Usage("x needs ARCHIVE and at most one DEST");
    auto index = Open(o.args[0]);
    if (!index) return 1;
    const fs::path dest = o.args.size() == 2 ? fs::path(o.args[1]) : fs::path(".");
    int status = 0;
    for (const std::string& name : SortedNames(*index)) {
        const std::string rel = SafeRelativePath(name);
        // A refused entry, like one that fails to extract, sets status 1, but the remaining
        // entries are still extracted.
        if (rel.empty()) {
            std::fprintf(stderr, "solvane-pack: refusing the entry %s: it would be written outside %s\n",
                         name.c_str(), dest.c_str());
            status = 1;
            continue;
        }
        // The bytes come from the index that owns the entry, so a patched entry reads from its
        // patch.
        if (ExtractOne(name, index->entries.at(name), OwnerOf(index, name), dest / rel)) status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a command the usage goes to stderr with exit 2, while -h or --help prints it to
    // stdout with exit 0.
    if (argc < 2) return Usage(nullptr);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (command != "c" && command != "t" && command != "x") return Usage("unknown command");
    TOptions o;
    o.command = command[0];
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // After --, every word is an operand, so an archive or folder whose name starts with - can
        // be given.
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--archive-table") {
            // The table is set through a static call before the command runs, so it applies to the
            // archive the command opens.
            CPackFile::KEY table{};
            // hasValue is tested before ++i, so an option at the end of argv never reads past it.
            if (!hasValue || CPackFile::ParseArchiveTable(argv[++i], table))
                return Usage("--archive-table needs 40 hexadecimal digits");
            CPackFile::SetArchiveTable(table);
        } else if (options && o.command == 'c' && a == "-v") {
            if (!hasValue || ParseNumber(argv[++i], 0, 9, o.version)) return Usage("-v needs a version from 0 to 9");
        } else if (options && o.command == 'c' && a == "--patch") {
            if (!hasValue || ParseNumber(argv[++i], 0, 999, o.patch)) return Usage("--patch needs a number from 0 to 999");
        } else if (options && o.command == 'c' && a == "--stub") {
            o.stub = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            o.args.push_back(a);
        }
    }
    switch (o.command) {
        case 'c': return Create(o);
        case 't': return List(o);
        // Only c, t and x get this far, so default handles x.
        default: return Extract(o);
    }
}
