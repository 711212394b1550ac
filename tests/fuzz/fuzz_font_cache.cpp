// Loads a glyph-cache folder whose "index.dat" is the input and whose two pages are real (cut
// small), then asks a renderer for every loaded glyph: each must come from the cache, inside its
// page.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "FontCacheFixture.h"
#include "FuzzSupport.h"
#include "file/File.h"
#include "render/image/Png.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

// The dump's pages cut to their top-left 256 x 32 pixels: each input decodes both pages, and
// small ones keep the runs fast. Glyphs beyond the cut are entries whose region leaves the page.
void CropPage(const std::string& path) {
    CPng png;
    CSurface whole, part;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Check(!png.LoadFromMemory(whole, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    const int w = std::min(whole.GetWidth(), 256), h = std::min(whole.GetHeight(), 32);
    Check(!part.Create(w, h, ISurface::BITS_32_ALPHA, 0));
    for (int y = 0; y < h; ++y)
        std::memcpy(part.GetLine(y), whole.GetLine(y), size_t(w) * 4);
    Check(!png.Write(part, path));
}

const std::string& Folder() {
    static const std::string folder = [] {
        const std::string f = fuzz::ScratchFolder() + "/font_cache";
        std::string error;
        Check(!fuzz::WriteFontCacheFolder(f, error));
        CropPage(f + "/0.png");
        CropPage(f + "/1.png");
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Folder();
    {
        std::ofstream out(folder + "/index.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    CFontRenderer::ResetCaches();
    auto renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    auto font = std::make_shared<test::CFakeFont>();
    font->anyFace = true;  // draws nothing itself: every glyph asked below must be a cache hit
    CFileFactory files;
    FontCacheDump::TLoadResult result;
    std::string error;
    if (FontCacheDump::Load(renderer, files, folder, "", result, error)) {
        Check(CFontRenderer::CachedGlyphCount() == 0);
        return 0;
    }
    Check(result.entries >= 0 && result.skipped >= 0 && result.pages <= 2);
    Check(CFontRenderer::CachedGlyphCount() == size_t(result.entries));
    struct TKey {
        std::string face;
        uint32_t colour, shadow, outline, code;
        uint8_t flags, size;
    };
    std::vector<TKey> keys;
    CFontRenderer::ForEachCachedGlyph([&](const CFontRenderer::TCachedGlyph& g) {
        keys.push_back({*g.face, g.colour, g.shadowColour, g.outlineColour, g.code, g.flags, g.size});
    });
    CFontRenderer r({font}, renderer);
    for (const TKey& k : keys) {
        if (k.size == 0) continue;  // no font has size 0: SetFont refuses it
        Check(!r.SetFont(k.face, k.size, k.flags & 1, k.flags & 2, k.flags & 4, k.flags & 8));
        r.SetShadow(k.flags & 16);
        r.SetOutline(k.flags & 32);
        if (k.flags & 64) continue;  // monochrome cannot be asked for
        const CFontRenderer::CClippedSurface image = r.GetGlyphImage(k.code, k.colour, k.shadow, k.outline);
        if (k.flags & 128) {
            Check(image.IsEmpty());  // an unknown bit: never matches, and the font has nothing
            continue;
        }
        Check(!image.IsEmpty());  // the back-end has no glyphs: a cache hit
        Check(image.region.left >= 0 && image.region.top >= 0 && image.region.width >= 1 &&
              image.region.height >= 1);
        Check(image.region.right < float(image.page->GetWidth()) &&
              image.region.bottom < float(image.page->GetHeight()));
        Check(image.page->GetLine(int(image.region.bottom)) != nullptr);
    }
    return 0;
}
