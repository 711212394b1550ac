// The glyph renderer: the process-wide glyph cache and atlases, shelf packing, and the drawing of
// shadow, outline, glyph and bars into a page.
#include "font/FontRenderer.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace solvane {

namespace {

// A back-end's numbers beyond these cannot belong to a glyph; they would only overflow sums.
constexpr int MAX_METRIC = 1 << 14;

// Holds every input that changes a glyph's pixels: the interned face id, the three colours, the
// flags with the size, and the character code.
struct TGlyphKey {
    uint32_t face;
    uint32_t colour;
    uint32_t shadow;
    uint32_t outline;
    uint32_t styleSize;  // flags x 256 + size
    uint32_t code;
    bool operator==(const TGlyphKey&) const = default;
};

// Mixes the six fields in turn: XOR one in, multiply by a 64-bit odd constant, then fold the high
// bits down by 29. This way each field reaches every bit. On a 32-bit size_t the result is
// truncated.
struct TGlyphKeyHash {
    size_t operator()(const TGlyphKey& k) const noexcept {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (uint32_t v : {k.face, k.colour, k.shadow, k.outline, k.styleSize, k.code}) {
            h ^= v;
            h *= 0x100000001B3ull;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h);
    }
};

struct TCacheEntry {
    TGlyphKey key;
    CFontRenderer::CClippedSurface image;
};

// Face names are interned once, so that a lookup hashes numbers and never builds a string.
// Ids stay valid for the whole run, across cache resets.
struct TFaces {
    // The empty name is always id 0. A deque is used because push_back leaves existing elements in
    // place, so name references handed out by GetFace and ForEachCachedGlyph stay valid as more
    // faces are interned.
    std::deque<std::string> names{std::string()};
    std::unordered_map<std::string, uint32_t> ids{{std::string(), 0}};

    // A name seen before returns its old id. New names get 1, 2, … in the order they are first
    // seen.
    uint32_t Intern(const std::string& name) {
        auto it = ids.find(name);
        if (it != ids.end()) return it->second;
        const auto id = static_cast<uint32_t>(names.size());
        names.push_back(name);
        ids.emplace(name, id);
        return id;
    }
};

struct TTables {
    // Entries in cache order (the dump numbers pages in that order); the map points into it.
    std::deque<TCacheEntry> entries;
    // The map points into entries. The deque never moves an element on push_back, and ResetCaches
    // clears both together.
    std::unordered_map<TGlyphKey, const TCacheEntry*, TGlyphKeyHash> cache;
    // One atlas per band of eight sizes. Sizes 0–7 share key 0 and sizes 24–31 share key 3, so
    // glyphs of similar height share shelves.
    std::unordered_map<int, std::shared_ptr<CFontRenderer::CAtlas>> atlases;
    size_t pageBytes = 0;
    // Optional. While it is empty, Report drops its messages.
    std::function<void(const std::string&)> reporter;
};

// A function-local static, built on first use and shared by every renderer in the process.
TFaces& Faces() {
    static TFaces faces;
    return faces;
}

TTables& Tables() {
    static TTables tables;
    return tables;
}

void Report(const std::string& message) {
    if (Tables().reporter) Tables().reporter(message);
}

// The caller must know the key is absent. emplace would keep the old pointer, while the entry
// would still be appended. Both callers look the key up first.
const TCacheEntry& Insert(const TGlyphKey& key, const CFontRenderer::CClippedSurface& image) {
    TTables& t = Tables();
    t.entries.push_back(TCacheEntry{key, image});
    t.cache.emplace(key, &t.entries.back());
    return t.entries.back();
}

// For example, flags 0x05 with size 24 give 0x518 = 1304. ForEachCachedGlyph splits it back with
// >> 8 and the low byte.
uint32_t StyleSize(uint8_t flags, uint8_t size) {
    return uint32_t{flags} << 8 | size;
}

bool IsSpace(uint32_t code, MULTIBYTE encoding) {
    // 0x8140 counts as a space only when the encoding is Shift_JIS.
    return code == 32 || code == 0x3000 || (code == 0x8140 && encoding == MULTIBYTE::SHIFT_JIS);
}

// Whether a back-end's answer describes pixels that can be read as it says.
bool Sane(const TGlyph& g) {
    // Rejecting negatives also keeps left and top at zero or more, so the bitmap lies inside the
    // glyph box that GetGlyphImage sizes.
    for (int v : {g.advance, g.cellHeight, g.left, g.top, g.width, g.height})
        if (v < 0 || v > MAX_METRIC) return false;
    // bytesPerPixel 0 means an advance with no bitmap. 1 means a coverage mask, and 4 means a B,
    // G, R, A pixel.
    if (g.bytesPerPixel == 0) return true;
    if (g.bytesPerPixel != 1 && g.bytesPerPixel != 4) return false;
    if (g.width == 0 || g.height == 0) return true;
    // Each row of the bitmap must hold at least width pixels. For example, width 10 at 4 bytes
    // needs a pitch of 40 or more.
    return g.bitmap != nullptr && g.pitch >= g.width * g.bytesPerPixel;
}

// Straight-alpha "over": a source colour with alpha `a` over the pixel at p (B, G, R, A).
inline void Over(uint8_t* p, uint32_t colour, unsigned a) {
    // Full alpha, or a transparent target, simply takes the source colour and alpha. Colours are
    // 0xRRGGBB, so blue goes to p[0].
    if (a == 0) return;
    const unsigned da = p[3];
    if (a == 255 || da == 0) {
        p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16), p[3] = uint8_t(a);
        return;
    }
    // The blend weighs the source by a×255 and the old pixel by da×(255−a). For a = 128 over da =
    // 255: dw = 32385 and total = 65025, each channel comes out close to the mean, and alpha is
    // (65025+127)/255 = 255. The largest product, 255³, fits in unsigned.
    const unsigned dw = da * (255 - a);  // the old pixel's weight, x 255
    const unsigned total = a * 255 + dw;
    for (int i = 0; i < 3; ++i) {
        const unsigned sc = (colour >> (8 * i)) & 0xFF;
        p[i] = uint8_t((sc * a * 255 + p[i] * dw + total / 2) / total);
    }
    p[3] = uint8_t((total + 127) / 255);
}

// The region of a page being drawn into, clipped at its edges.
class CCanvas {
public:
    // The region's float edges are truncated to whole pixels.
    CCanvas(ISurface& page, const TRect<float>& region)
        : m_page(page),
          m_x(int(region.left)),
          m_y(int(region.top)),
          m_w(int(region.width)),
          m_h(int(region.height)) {}
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    // The pixel at (x, y) of the region, null outside it.
    uint8_t* At(int x, int y) {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h) return nullptr;
        uint8_t* line = m_page.GetLine(m_y + y);
        return line ? line + size_t(m_x + x) * 4 : nullptr;
    }
    // Only y is checked here. The caller must keep its columns under Width().
    uint8_t* Row(int y) {
        if (y < 0 || y >= m_h) return nullptr;
        uint8_t* line = m_page.GetLine(m_y + y);
        return line ? line + size_t(m_x) * 4 : nullptr;
    }

private:
    ISurface& m_page;
    int m_x, m_y, m_w, m_h;
};

// The glyph's own pixels: the mask (coverage, or the alpha of a colour pixel) and, for colour
// glyphs, the pixel itself.
class CBitmap {
public:
    // Holds a reference to the glyph, so it must not outlive it.
    explicit CBitmap(const TGlyph& g) : m_g(g) {}
    bool HasPixels() const { return m_g.bytesPerPixel != 0 && m_g.width > 0 && m_g.height > 0; }
    bool IsColour() const { return m_g.bytesPerPixel == 4; }
    // Has no bounds check. Callers pass i below width and j below height, and Sane has checked
    // that the pitch covers a row.
    const uint8_t* Pixel(int i, int j) const {
        return m_g.bitmap + size_t(j) * size_t(m_g.pitch) + size_t(i) * size_t(m_g.bytesPerPixel);
    }
    unsigned Mask(int i, int j) const {
        const uint8_t* p = Pixel(i, j);
        // A colour pixel's alpha byte is its mask. A coverage bitmap's single byte is its mask.
        return m_g.bytesPerPixel == 4 ? p[3] : p[0];
    }
    // Calls f(x, y, i, j) for every bitmap pixel, (x, y) being its place in the glyph box.
    template <class F>
    void Each(F&& f) const {
        // (x, y) is (left + i, top + j), which is never negative once Sane has passed.
        if (!HasPixels()) return;
        for (int j = 0; j < m_g.height; ++j)
            for (int i = 0; i < m_g.width; ++i)
                f(m_g.left + i, m_g.top + j, i, j);
    }

private:
    const TGlyph& m_g;
};

}  // namespace

// ---- CAtlas ----

bool CFontRenderer::CAtlas::newPage() {
    // Returns true on failure, like Take and SetFont. If there is no renderer or Create fails, the
    // old page and the packing position stay as they were.
    SurfacePtr page = m_renderer ? m_renderer->CreateSurface() : nullptr;
    if (!page || page->Create(m_width, m_height, ISurface::BITS_32_ALPHA, 0)) return true;
    m_page = std::move(page);
    Tables().pageBytes += size_t(m_width) * size_t(m_height) * 4;
    // A fresh page restarts packing at its top-left corner. Each new page adds width × height × 4
    // bytes to the process total.
    m_x = m_shelfY = m_shelfHeight = 0;
    return false;
}

// Shelf packing places glyphs left to right along a shelf, one pixel apart. When one will not fit,
// a new shelf starts one pixel below the tallest glyph of the last shelf. When there is no room
// below that, a new page starts. Returns true on failure.
bool CFontRenderer::CAtlas::Take(int width, int height, CClippedSurface& out) {
    if (width <= 0 || height <= 0 || width > m_width || height > m_height) return true;
    if (!m_page && newPage()) return true;
    // For example, on a page 256 wide with m_x = 250, a glyph 10 wide would end at 260, so it goes
    // to the start of the next shelf.
    if (m_x + width > m_width) {
        m_shelfY += m_shelfHeight + 1;
        m_x = 0;
        m_shelfHeight = 0;
    }
    // A full page is never revisited. The new page resets m_x and m_shelfY, so the glyph goes to
    // its top-left corner.
    if (m_shelfY + height > m_height && newPage()) return true;
    m_shelfHeight = std::max(m_shelfHeight, height);
    out.page = m_page;
    out.region = TRect<float>::FromSize(float(m_x), float(m_shelfY), float(width), float(height));
    m_x += width + 1;
    return false;
}

// ---- CFontRenderer ----

size_t CFontRenderer::TFailedHash::operator()(const TFailedKey& k) const noexcept {
    // A failure does not depend on colour, so the colours hash as zero. Glyphs that differ only in
    // colour share one failure.
    return TGlyphKeyHash()(TGlyphKey{k.face, 0, 0, 0, k.styleSize, k.code});
}

CFontRenderer::CFontRenderer(std::vector<FontPtr> fonts, RendererPtr renderer)
    : m_fonts(std::move(fonts)), m_renderer(std::move(renderer)) {
    // Dropping null fonts lets every later loop call through each font without a check.
    std::erase(m_fonts, nullptr);
}

const std::string& CFontRenderer::GetFace() const {
    return Faces().names[m_face];
}

// Returns true on failure. A size outside 1..255 (the uint8_t range) changes nothing. Otherwise
// the face, size and flags are stored even when no font accepts them.
bool CFontRenderer::SetFont(const std::string& face, int size, bool bold, bool italic, bool underline,
                            bool strikeout) {
    if (size < 1 || size > 255) return true;
    m_face = Faces().Intern(face);
    m_size = static_cast<uint8_t>(size);
    setFlag(FLAG_BOLD, bold);
    setFlag(FLAG_ITALIC, italic);
    setFlag(FLAG_UNDERLINE, underline);
    setFlag(FLAG_STRIKEOUT, strikeout);
    setFlag(FLAG_MONOCHROME, false);
    // Fonts are tried in the given order, and the first whose Select returns false becomes the
    // selected font.
    for (const FontPtr& font : m_fonts) {
        if (!font->Select(face, 128, size, bold, italic, false)) {
            m_selected = font;
            return false;
        }
    }
    return true;
}

void CFontRenderer::SetEncoding(MULTIBYTE encoding) {
    m_encoding = encoding;
    // Every font gets the encoding, and m_encoding keeps it for IsSpace.
    for (const FontPtr& font : m_fonts)
        font->SetEncoding(encoding);
}

CFontRenderer::CClippedSurface CFontRenderer::GetGlyphImage(uint32_t code, uint32_t colour,
                                                            uint32_t shadowColour, uint32_t outlineColour) {
    // Looks the key up in the shared cache first, then in this renderer's own failures. Only after
    // both does it ask the back-end. Code 0 never gives an image.
    if (!m_selected || code == 0) return {};
    const uint32_t styleSize = StyleSize(m_flags, m_size);
    const TGlyphKey key{m_face, colour, shadowColour, outlineColour, styleSize, code};
    TTables& tables = Tables();
    if (auto it = tables.cache.find(key); it != tables.cache.end()) return it->second->image;
    const TFailedKey failedKey{m_face, styleSize, code};
    if (m_failed.count(failedKey)) return {};

    TGlyph glyph;
    // A true return from GetGlyph is a failure. The failure is kept so the same face, style, size
    // and code are not asked for again.
    if (m_selected->GetGlyph(code, glyph)) {
        m_failed.insert(failedKey);
        return {};
    }
    if (!Sane(glyph)) {
        Report("font \"" + GetFace() + "\": the glyph of character " + std::to_string(code) +
               " has impossible sizes; it is drawn as nothing");
        m_failed.insert(failedKey);
        return {};
    }
    const bool shadow = m_flags & FLAG_SHADOW;
    const bool outline = m_flags & FLAG_OUTLINE;
    // The box is the advance or the bitmap's right edge, whichever is larger. For example, advance
    // 12 with left 1 and width 13 gives 14.
    const int boxWidth = std::max(glyph.advance, glyph.left + glyph.width);
    const int boxHeight = std::max(glyph.cellHeight, glyph.top + glyph.height);
    // A shadow adds 1 pixel to each side: its own offset, or 3 when combined with the 2 of the
    // outline. The outline adds 2 for its 3×3 spread. So a 24×24 box with both becomes 27×27.
    const int extra = (shadow ? 1 : 0) + (outline ? 2 : 0);
    const int width = boxWidth + extra;
    const int height = boxHeight + extra;
    // An empty box fails silently, while an oversized one is reported. Both are remembered as
    // failures.
    if (boxWidth == 0 || boxHeight == 0 || width > MAX_GLYPH_SIDE || height > MAX_GLYPH_SIDE) {
        if (boxWidth != 0 && boxHeight != 0)
            Report("font \"" + GetFace() + "\": the glyph of character " + std::to_string(code) + " is " +
                   std::to_string(width) + "x" + std::to_string(height) +
                   " pixels, more than any page; it is "
                   "drawn as nothing");
        m_failed.insert(failedKey);
        return {};
    }

    CClippedSurface image;
    // A glyph larger than a page side, but no larger than MAX_GLYPH_SIDE, gets a page of its own.
    // That local atlas is gone after return; the image keeps the page, and its bytes are still
    // counted.
    if (width > PAGE_SIDE || height > PAGE_SIDE) {
        // A page of its own, of the glyph's size; no atlas packs around it.
        CAtlas own(m_renderer, width, height);
        if (own.Take(width, height, image)) return {};
    } else {
        // Atlases are created on first use for their size band.
        auto& atlas = tables.atlases[m_size / 8];
        if (!atlas) atlas = std::make_shared<CAtlas>(m_renderer);
        if (atlas->Take(width, height, image)) return {};
    }

    // A space without bars keeps its region transparent.
    if (!IsSpace(code, m_encoding) || (m_flags & (FLAG_UNDERLINE | FLAG_STRIKEOUT)))
        draw(glyph, image, colour, shadowColour, outlineColour);
    // The cache keeps a copy of the image, and the caller gets another.
    return Insert(key, image).image;
}

// Layers are drawn in this order: shadow, outline, glyph, bars. Each later layer is blended over
// the earlier ones. Lock and Unlock bracket all pixel access to the page.
void CFontRenderer::draw(const TGlyph& glyph, const CClippedSurface& image, uint32_t colour,
                         uint32_t shadowColour, uint32_t outlineColour) {
    ISurface& page = *image.page;
    page.Lock();
    CCanvas canvas(page, image.region);
    const CBitmap bitmap(glyph);
    const bool shadow = m_flags & FLAG_SHADOW;
    const bool outline = m_flags & FLAG_OUTLINE;
    const FontPtr& font = m_selected;

    // The bars of one layer: rows from each offset, thickness rows high, from the layer's x
    // offset across the image, clipped to the region.
    const auto bars = [&](int ox, int oy, uint32_t c) {
        const auto bar = [&](int offset, int thickness) {
            // Bars with no thickness, or with numbers outside MAX_METRIC, are skipped. For
            // example, underline offset 20 and thickness 2 at layer offset 1 fill rows 21 and 22,
            // opaque, from x = 1 to the right edge.
            if (thickness <= 0 || thickness > MAX_METRIC || offset < -MAX_METRIC || offset > MAX_METRIC)
                return;
            for (int y = oy + offset; y < oy + offset + thickness; ++y)
                for (int x = ox; x < canvas.Width(); ++x)
                    if (uint8_t* p = canvas.At(x, y)) Over(p, c, 255);
        };
        if (m_flags & FLAG_UNDERLINE) bar(font->GetUnderlineOffset(), font->GetUnderlineThickness());
        if (m_flags & FLAG_STRIKEOUT) bar(font->GetStrikeoutOffset(), font->GetStrikeoutThickness());
    };
    // The glyph's mask in one colour at an offset.
    const auto masked = [&](int ox, int oy, uint32_t c) {
        bitmap.Each([&](int x, int y, int i, int j) {
            if (uint8_t* p = canvas.At(ox + x, oy + y)) Over(p, c, bitmap.Mask(i, j));
        });
    };

    // With an outline the shadow moves to 3, so it falls beyond the outline's 2-pixel spread.
    if (shadow) {
        const int s = outline ? 3 : 1;
        masked(s, s, shadowColour);
        bars(s, s, shadowColour);
    }
    if (outline) {
        // Every covered pixel, however faint, paints an opaque 3×3 block. The glyph is then drawn
        // one pixel in, so the outline shows on every side.
        bitmap.Each([&](int x, int y, int i, int j) {
            if (bitmap.Mask(i, j) == 0) return;
            for (int dy = 0; dy <= 2; ++dy)
                for (int dx = 0; dx <= 2; ++dx)
                    if (uint8_t* p = canvas.At(x + dx, y + dy)) Over(p, outlineColour, 255);
        });
    }
    // Moves the glyph and its bars to the middle of the outline.
    const int o = outline ? 1 : 0;
    if (bitmap.IsColour()) {
        if (!shadow && !outline) {
            // A colour glyph keeps its own pixels as they are.
            for (int j = 0; j < glyph.height; ++j) {
                uint8_t* row = canvas.Row(glyph.top + j);
                if (!row) continue;
                const int from = glyph.left, count = std::min(glyph.width, canvas.Width() - from);
                if (count > 0) std::copy_n(bitmap.Pixel(0, j), size_t(count) * 4, row + size_t(from) * 4);
            }
        } else {
            bitmap.Each([&](int x, int y, int i, int j) {
                const uint8_t* s = bitmap.Pixel(i, j);
                if (uint8_t* p = canvas.At(o + x, o + y))
                    Over(p, uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16, s[3]);
            });
        }
    } else {
        // A coverage glyph uses its mask as the alpha of the text colour.
        masked(o, o, colour);
    }
    // Bars go on last in the text colour, over the glyph and the outline.
    bars(o, o, colour);
    page.Unlock();
}

// ---- The process-wide tables ----

size_t CFontRenderer::PageBytes() {
    // Only ResetCaches lowers this total.
    return Tables().pageBytes;
}

size_t CFontRenderer::CachedGlyphCount() {
    return Tables().entries.size();
}

// Glyphs are visited in insertion order. visit must not add glyphs: this loop walks the deque, and
// a push_back invalidates its iterators.
void CFontRenderer::ForEachCachedGlyph(const std::function<void(const TCachedGlyph&)>& visit) {
    const TFaces& faces = Faces();
    for (const TCacheEntry& e : Tables().entries) {
        TCachedGlyph g;
        g.face = &faces.names[e.key.face];
        g.colour = e.key.colour;
        g.shadowColour = e.key.shadow;
        g.outlineColour = e.key.outline;
        g.flags = uint8_t(e.key.styleSize >> 8);
        g.size = uint8_t(e.key.styleSize);
        g.code = e.key.code;
        // These pointers stay valid until ResetCaches.
        g.image = &e.image;
        visit(g);
    }
}

// The face is interned by name, so its id may differ from the one it had when the glyph was first
// made. Returns true, keeping the old entry, when the key is already cached.
bool CFontRenderer::AddCachedGlyph(const std::string& face, uint32_t colour, uint32_t shadowColour,
                                   uint32_t outlineColour, uint8_t flags, uint8_t size, uint32_t code,
                                   const CClippedSurface& image) {
    const TGlyphKey key{Faces().Intern(face),   colour, shadowColour, outlineColour,
                        StyleSize(flags, size), code};
    if (Tables().cache.count(key)) return true;
    Insert(key, image);
    return false;
}

// Adds a page made elsewhere to the byte total. Each page should be counted once.
void CFontRenderer::CountPage(const ISurface& page) {
    Tables().pageBytes += size_t(page.GetWidth()) * size_t(page.GetHeight()) * 4;
}

// The map is cleared before the entries so it never holds pointers into freed entries. Interned
// faces survive, while each renderer's failure set is not touched.
void CFontRenderer::ResetCaches() {
    TTables& t = Tables();
    t.cache.clear();
    t.entries.clear();
    t.atlases.clear();
    t.pageBytes = 0;
}

void CFontRenderer::SetReporter(std::function<void(const std::string&)> reporter) {
    // An empty function silences reports.
    Tables().reporter = std::move(reporter);
}

}  // namespace solvane
