// Writing the glyph cache's pages and index to a folder and reading them back. Everything read is
// outside input: sizes, counts and lengths are checked against the bytes present, and an entry
// that does not fit its page is left out.
#include "font/FontCacheDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "file/File.h"
#include "file/Serializer.h"
#include "font/FontRenderer.h"
#include "render/image/Png.h"

namespace solvane::FontCacheDump {

namespace {

constexpr const char* INDEX = "index.dat";
constexpr int64_t MAX_INDEX_BYTES = int64_t{64} << 20;
// A page is at most a glyph's own page of the largest side; its PNG cannot need more than this.
constexpr int64_t MAX_PAGE_BYTES = int64_t{16} << 20;
constexpr int MAX_PAGES = 1 << 16;
constexpr int32_t MAX_FACE_BYTES = 1024;
// Face length, three colours, key, page and four floats.
constexpr size_t MIN_ENTRY_BYTES = 4 + 4 * 4 + 4 + 4 * 4;

// Writes `bytes` to `path` through a temporary file in the same folder, flushed to disk and then
// renamed over the old file, so that an interrupted save never leaves half a file.
bool WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return true;
    bool failed = ::fchmod(fd, 0644) != 0;
    for (size_t done = 0; done < size && !failed;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0)
            done += size_t(n);
        else
            failed = !(n < 0 && errno == EINTR);
    }
    if (!failed) failed = ::fsync(fd) != 0;
    if (::close(fd) != 0) failed = true;
    if (!failed) failed = std::rename(temp.c_str(), path.c_str()) != 0;
    if (failed) ::unlink(temp.c_str());
    return failed;
}

// Reads a whole open file of at most `limit` bytes; true on failure.
bool ReadWhole(CFile& file, int64_t limit, std::vector<uint8_t>& out) {
    const int64_t size = file.size();
    if (size < 0 || size > limit) return true;
    out.resize(size_t(size));
    return size > 0 && file.read(out.data(), out.size()) != out.size();
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Decodes one page file; null when it is not a page this cache could have written.
SurfacePtr ReadPage(const RendererPtr& renderer, CFile& file) {
    std::vector<uint8_t> bytes;
    if (ReadWhole(file, MAX_PAGE_BYTES, bytes) || bytes.size() < 24) return nullptr;
    // The header's size is checked before anything is decoded, so a page cannot ask for more
    // memory than the largest glyph page.
    if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return nullptr;
    const uint32_t w = BigEndian32(bytes.data() + 16), h = BigEndian32(bytes.data() + 20);
    if (w == 0 || h == 0 || w > uint32_t(CFontRenderer::MAX_GLYPH_SIDE) ||
        h > uint32_t(CFontRenderer::MAX_GLYPH_SIDE))
        return nullptr;
    SurfacePtr page = renderer ? renderer->CreateSurface() : nullptr;
    CPng png;
    if (!page || png.LoadFromMemory(*page, bytes.data(), bytes.size())) return nullptr;
    if (page->GetPixelBits() != ISurface::BITS_32_ALPHA) return nullptr;
    return page;
}

// A region read from the index: whole pixels inside the page, at least one pixel large.
bool RegionFits(const float edges[4], const ISurface& page) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(edges[i]) || edges[i] != std::floor(edges[i]) || std::fabs(edges[i]) > 1e6f)
            return false;
    const float l = edges[0], t = edges[1], r = edges[2], b = edges[3];
    return l >= 0 && t >= 0 && r >= l && b >= t && r < float(page.GetWidth()) && b < float(page.GetHeight());
}

std::string Join(const std::string& folder, const std::string& name, char separator) {
    std::string path = folder;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    if (!path.empty()) path += separator;
    return path + name;
}

}  // namespace

bool Save(const std::string& nativeFolder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(nativeFolder, ec);
    if (ec) {
        error = "cannot make the folder " + nativeFolder + ": " + ec.message();
        return true;
    }
    // Pages are numbered in the order their first indexed glyph entered the cache.
    std::unordered_map<const ISurface*, int32_t> numbers;
    std::vector<SurfacePtr> pages;
    CSerializer out;
    std::vector<CFontRenderer::TCachedGlyph> indexed;
    CFontRenderer::ForEachCachedGlyph([&](const CFontRenderer::TCachedGlyph& g) {
        if (g.code > 0xFFFF || !g.image->page) return;
        indexed.push_back(g);
        if (numbers.emplace(g.image->page.get(), int32_t(pages.size())).second)
            pages.push_back(g.image->page);
    });
    out.put(int32_t(indexed.size()));
    for (const auto& g : indexed) {
        out.put(*g.face);
        out.put(g.colour);
        out.put(g.shadowColour);
        out.put(g.outlineColour);
        out.put((uint32_t{g.flags} << 8 | g.size) << 16 | g.code);
        out.put(numbers[g.image->page.get()]);
        const TRect<float>& r = g.image->region;
        out.put(r.left);
        out.put(r.top);
        out.put(r.right);
        out.put(r.bottom);
    }
    CPng png;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string path = Join(nativeFolder, std::to_string(i) + ".png", '/');
        if (png.Write(*pages[i], path)) {
            error = "cannot write " + path;
            return true;
        }
    }
    const CMemory bytes = out.finish();
    const std::string index = Join(nativeFolder, INDEX, '/');
    if (WriteAtomically(index, bytes.data(), bytes.size())) {
        error = "cannot write " + index + ": " + std::strerror(errno);
        return true;
    }
    return false;
}

bool SaveForGame(const std::string& gameFolder, const std::string& saveFolder, std::string& savedTo,
                 std::string& error) {
    savedTo = Join(gameFolder, FOLDER, '/');
    if (!Save(savedTo, error)) return false;
    if (saveFolder.empty()) return true;
    std::string second;
    savedTo = Join(saveFolder, FOLDER, '/');
    if (!Save(savedTo, second)) return false;
    error += "; " + second;
    savedTo.clear();
    return true;
}

bool Load(const RendererPtr& renderer, const CFileFactory& files, const std::string& folder,
          const std::string& saveFolder, TLoadResult& result, std::string& error) {
    result = TLoadResult{};
    const auto fromGame = [&](const std::string& name) -> std::shared_ptr<CFile> {
        std::shared_ptr<CFile> f = files.create();
        return f && !f->open(Join(folder, name, '\\')) ? f : nullptr;
    };
    const auto fromSaveFolder = [&](const std::string& name) -> std::shared_ptr<CFile> {
        auto f = std::make_shared<CFile>();
        return !f->open(Join(Join(saveFolder, folder, '/'), name, '/')) ? f : nullptr;
    };
    std::function<std::shared_ptr<CFile>(const std::string&)> open = fromGame;
    if (!fromGame(INDEX) && !fromGame("0.png") && !saveFolder.empty()) open = fromSaveFolder;

    std::vector<SurfacePtr> pages;
    for (int n = 0; n < MAX_PAGES; ++n) {
        std::shared_ptr<CFile> file = open(std::to_string(n) + ".png");
        if (!file) break;
        // A page that cannot be read keeps its number, so the pages after it still match.
        pages.push_back(ReadPage(renderer, *file));
    }
    std::shared_ptr<CFile> indexFile = open(INDEX);
    std::vector<uint8_t> bytes;
    if (!indexFile || ReadWhole(*indexFile, MAX_INDEX_BYTES, bytes)) {
        error = "no readable " + Join(folder, INDEX, '/');
        return true;
    }
    CSerializer in(CMemory(std::move(bytes)), CSerializer::MODE_END_TABLE);
    CBinaryStream& s = in.stream();
    int32_t count = 0;
    if (s.readInt32(count) || count < 0 || size_t(count) > s.remaining() / MIN_ENTRY_BYTES) {
        error = Join(folder, INDEX, '/') + " is damaged: its entry count does not fit the file";
        return true;
    }
    std::vector<bool> used(pages.size(), false);
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        if (s.readInt32(length) || length < 0 || length > MAX_FACE_BYTES || size_t(length) > s.remaining())
            break;
        std::string face(size_t(length), '\0');
        uint32_t colour = 0, shadow = 0, outline = 0, key = 0;
        int32_t page = 0;
        float edges[4] = {};
        if ((length > 0 && s.read(face.data(), face.size())) || s.readUInt32(colour) ||
            s.readUInt32(shadow) || s.readUInt32(outline) || s.readUInt32(key) || s.readInt32(page) ||
            s.readFloat(edges[0]) || s.readFloat(edges[1]) || s.readFloat(edges[2]) || s.readFloat(edges[3]))
            break;
        if (page < 0 || size_t(page) >= pages.size() || !pages[size_t(page)] ||
            !RegionFits(edges, *pages[size_t(page)]) || (key & 0xFFFF) == 0) {
            ++result.skipped;
            continue;
        }
        CFontRenderer::CClippedSurface image;
        image.page = pages[size_t(page)];
        image.region = TRect<float>::FromEdges(edges[0], edges[1], edges[2], edges[3]);
        if (CFontRenderer::AddCachedGlyph(face, colour, shadow, outline, uint8_t(key >> 24),
                                          uint8_t(key >> 16), key & 0xFFFF, image)) {
            ++result.skipped;
            continue;
        }
        used[size_t(page)] = true;
        ++result.entries;
    }
    result.skipped += count - result.entries - result.skipped;  // entries cut off by the file's end
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i]) continue;
        ++result.pages;
        if (used[i]) CFontRenderer::CountPage(*pages[i]);
    }
    return false;
}

}  // namespace solvane::FontCacheDump
