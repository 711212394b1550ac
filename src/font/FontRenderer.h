// The glyph renderer: turns (face, size, style, colours, character) into a pre-coloured 32-bit
// image cut out of a shared atlas page, asking its font back-ends for the bitmap. Rendered glyphs
// stay in one process-wide cache for the rest of the run, so each is drawn once and then only
// blitted; all glyphs of a size class share 512 x 512 pages, so text draws from few textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/Geometry.h"
#include "base/Multibyte.h"
#include "font/Font.h"
#include "render/GraphicsRenderer.h"
#include "render/Surface.h"

namespace solvane {

class CFontRenderer {
public:
    // Style bits of the current font.
    enum FLAG {
        FLAG_BOLD = 1,
        FLAG_ITALIC = 2,
        FLAG_UNDERLINE = 4,
        FLAG_STRIKEOUT = 8,
        FLAG_SHADOW = 16,
        FLAG_OUTLINE = 32,
        FLAG_MONOCHROME = 64,
    };
    static constexpr int PAGE_SIDE = 512;
    // A glyph image larger than a page gets a page of its own up to this side; beyond it the
    // glyph draws nothing.
    static constexpr int MAX_GLYPH_SIDE = 1024;

    // A glyph image: a region of a page. Without a page it stands for a blank character that
    // takes no width.
    class CClippedSurface {
    public:
        SurfacePtr page;
        TRect<float> region;

        bool IsEmpty() const { return page == nullptr; }
        float GetWidth() const { return page ? region.width : 0.0f; }
        float GetHeight() const { return page ? region.height : 0.0f; }
    };

    // Shelf packing of one size class's glyphs into pages made by the renderer. Pages already
    // handed out stay alive through the glyphs cut from them.
    class CAtlas {
    public:
        explicit CAtlas(RendererPtr renderer, int width = PAGE_SIDE, int height = PAGE_SIDE)
            : m_renderer(std::move(renderer)), m_width(width), m_height(height) {}
        // A width x height region with one pixel of gap to its neighbours; true when no page can
        // be made or the size does not fit a page.
        [[nodiscard]] bool Take(int width, int height, CClippedSurface& out);
        const SurfacePtr& GetPage() const { return m_page; }

    private:
        [[nodiscard]] bool newPage();

        RendererPtr m_renderer;
        int m_width;
        int m_height;
        SurfacePtr m_page;
        int m_x = 0;
        int m_shelfY = 0;
        int m_shelfHeight = 0;
    };

    // One cached glyph as the dump sees it.
    struct TCachedGlyph {
        const std::string* face = nullptr;
        uint32_t colour = 0;
        uint32_t shadowColour = 0;
        uint32_t outlineColour = 0;
        uint8_t flags = 0;
        uint8_t size = 0;
        uint32_t code = 0;
        const CClippedSurface* image = nullptr;
    };

    // `fonts` in the order they are tried.
    CFontRenderer(std::vector<FontPtr> fonts, RendererPtr renderer);

    // Chooses face, pixel size and style: the first back-end that selects them is used from now
    // on. True when none does; the back-end selected before then stays in use (text keeps drawing
    // in the last good font) while the face, size and style are still the new ones. A size outside
    // 1..255 fails before any back-end is asked and changes nothing.
    [[nodiscard]] bool SetFont(const std::string& face, int size, bool bold, bool italic, bool underline,
                               bool strikeout);
    // The encoding of the text whose characters are drawn; every back-end is told too.
    void SetEncoding(MULTIBYTE encoding);
    MULTIBYTE GetEncoding() const { return m_encoding; }
    void SetShadow(bool on) { setFlag(FLAG_SHADOW, on); }
    void SetOutline(bool on) { setFlag(FLAG_OUTLINE, on); }
    const std::string& GetFace() const;
    int GetSize() const { return m_size; }
    int GetFlags() const { return m_flags; }
    const FontPtr& GetSelectedFont() const { return m_selected; }
    const RendererPtr& GetRenderer() const { return m_renderer; }

    // The character at p in the current encoding: its code and byte length.
    TDecodedChar DecodeChar(const char* p, size_t remain) const {
        return DecodeCharacter(m_encoding, p, remain);
    }

    // The image of a character in the current font; colours are 0xRRGGBB. Empty without a
    // selected back-end, for code 0, and for a character the back-end cannot produce (or answers
    // with a bitmap that cannot be right); empty images are not cached, but this renderer
    // remembers the failure and does not ask its back-end again.
    CClippedSurface GetGlyphImage(uint32_t code, uint32_t colour, uint32_t shadowColour,
                                  uint32_t outlineColour);

    // ---- The process-wide tables ----
    // Bytes of every page made for glyphs (width x height x 4 each), loaded pages included.
    static size_t PageBytes();
    static size_t CachedGlyphCount();
    // Every cached glyph in the order it entered the cache.
    static void ForEachCachedGlyph(const std::function<void(const TCachedGlyph&)>& visit);
    // Puts an image into the cache unless the key is there already; false when it was added.
    static bool AddCachedGlyph(const std::string& face, uint32_t colour, uint32_t shadowColour,
                               uint32_t outlineColour, uint8_t flags, uint8_t size, uint32_t code,
                               const CClippedSurface& image);
    // Counts a page made outside the atlases (a loaded cache) in the page bytes.
    static void CountPage(const ISurface& page);
    // Forgets every cached glyph, atlas and page (tests; a fresh start).
    static void ResetCaches();
    // Where problems with back-end answers are told; nothing by default.
    static void SetReporter(std::function<void(const std::string&)> reporter);

private:
    struct TFailedKey {
        uint32_t face;
        uint32_t styleSize;
        uint32_t code;
        bool operator==(const TFailedKey&) const = default;
    };
    struct TFailedHash {
        size_t operator()(const TFailedKey& k) const noexcept;
    };

    void setFlag(int bit, bool on) {
        m_flags = static_cast<uint8_t>(on ? (m_flags | bit) : (m_flags & ~bit));
    }
    // Shadow, outline, glyph and bars into the image's region of its page.
    void draw(const TGlyph& glyph, const CClippedSurface& image, uint32_t colour, uint32_t shadowColour,
              uint32_t outlineColour);

    std::vector<FontPtr> m_fonts;
    RendererPtr m_renderer;
    FontPtr m_selected;
    MULTIBYTE m_encoding = MULTIBYTE::SHIFT_JIS;
    uint32_t m_face = 0;  // interned face name
    uint8_t m_size = 0;
    uint8_t m_flags = 0;
    std::unordered_set<TFailedKey, TFailedHash> m_failed;
};

}  // namespace solvane
