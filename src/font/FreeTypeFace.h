// What the FreeType back-ends share: one process-wide library started at the first selection, a
// cache of opened faces that font objects share, and one glyph path (a font object's own size on a
// shared face, styling, measuring, rasterising and copying into the object's buffer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Multibyte.h"
#include "font/Font.h"

struct FT_FaceRec_;
struct FT_SizeRec_;
struct hb_font_t;

namespace solvane {

// Where font warnings go (standard error unless replaced; tests capture them).
void SetFontWarningSink(std::function<void(const std::string&)> sink);
void FontWarning(const std::string& message);

// The Unicode code point of a character code as DecodeCharacter gives it for the encoding: codes
// of 0x80 and above in Shift_JIS (code page 932, half-width kana included) and EUC-JP text are
// converted; 0 when the code is no character of the encoding.
uint32_t FontCodeToUnicode(MULTIBYTE encoding, uint32_t code);

// A code point drawn a full cell wide (East Asian Wide and Fullwidth: CJK, kana, full-width
// forms): the characters a vertical line shows upright.
bool IsFullWidthCode(uint32_t unicode);

// One opened face, shared by every font object that uses it.
class CFreeTypeFace {
public:
    CFreeTypeFace(const CFreeTypeFace&) = delete;
    CFreeTypeFace& operator=(const CFreeTypeFace&) = delete;
    ~CFreeTypeFace();

    // The cached face of a key while some font object still uses it, else null.
    static std::shared_ptr<CFreeTypeFace> Cached(const std::string& key);
    // Opens a face from bytes held in memory (kept for the face's life) and caches it under the
    // key; null with `error` set when FreeType refuses it.
    static std::shared_ptr<CFreeTypeFace> OpenMemory(const std::string& key, std::vector<uint8_t> bytes,
                                                     std::string& error);
    // Opens face `index` of a font file on disk and caches it under the key.
    static std::shared_ptr<CFreeTypeFace> OpenFile(const std::string& key, const std::string& path, int index,
                                                   std::string& error);
    // Faces in use (the cache keeps a face only while a font object holds it).
    static size_t CachedFaceCount();
    // Whether the FreeType library has been started in this process.
    static bool LibraryStarted();

    FT_FaceRec_* Face() const { return m_face; }
    // The glyph a vertical line shows for a code point: the face's vertical form through its
    // "vert"/"vrt2" substitutions; the horizontal glyph when it has none, 0 when it has neither.
    uint32_t VerticalGlyph(uint32_t unicode);

private:
    CFreeTypeFace() = default;
    static std::shared_ptr<CFreeTypeFace> Open(const std::string& key, std::vector<uint8_t> bytes,
                                               const std::string& path, int index, std::string& error);

    FT_FaceRec_* m_face = nullptr;
    std::vector<uint8_t> m_bytes;  // the font file of a face opened from memory
    std::string m_path;            // the font file of a face opened from disk
    int m_index = 0;
    hb_font_t* m_shaper = nullptr;  // made at the first vertical glyph
    bool m_shaperFailed = false;
    std::unordered_map<uint32_t, uint32_t> m_vertical;
    std::mutex m_verticalLock;
};

// How a glyph is drawn beyond its face and size.
struct TGlyphStyle {
    bool bold = false;        // emboldened outline
    bool italic = false;      // sheared outline
    bool rotate = false;      // a quarter turn counter-clockwise about the cell centre
    bool monochrome = false;  // one-bit rendering (still delivered as 0/255 coverage)
};

// A font object's view of a shared face: its own FreeType size, so that objects at different
// sizes on one face never disturb each other, and the buffer its glyphs are copied into.
class CFreeTypeGlyphs {
public:
    // Glyphs larger than this on a side are refused before they are rasterised.
    static constexpr int kMaxGlyphSide = 1024;

    CFreeTypeGlyphs() = default;
    CFreeTypeGlyphs(const CFreeTypeGlyphs&) = delete;
    CFreeTypeGlyphs& operator=(const CFreeTypeGlyphs&) = delete;
    ~CFreeTypeGlyphs();

    // Takes a face at a cell `size` pixels high (1..255); true on failure, and then nothing changed.
    [[nodiscard]] bool Open(std::shared_ptr<CFreeTypeFace> face, int size);
    bool IsOpen() const { return m_size != nullptr; }
    CFreeTypeFace* Face() const { return m_face.get(); }
    int PixelSize() const { return m_pixelSize; }
    int Ascender() const { return m_ascender; }

    // The face's glyph index of a code point (0 when it has none).
    uint32_t CharIndex(uint32_t unicode) const;
    // Advance of the face's space in pixels (half the size when it has no space).
    int SpaceAdvance(const TGlyphStyle& style);
    // Underline and strikeout thickness and offsets down from the cell top, from the post and
    // OS/2 tables; zeros when the face has no such tables.
    void Decorations(int& underlineThickness, int& underlineOffset, int& strikeoutThickness,
                     int& strikeoutOffset) const;

    // Renders a glyph into this object's buffer: the bitmap covers the box from the cell's
    // top-left corner (left and top 0) wide enough for the advance and the ink, as high as the
    // cell and the ink; an inkless glyph has no pixels. True on failure.
    [[nodiscard]] bool Render(uint32_t glyphIndex, const TGlyphStyle& style, TGlyph& glyph);

private:
    bool Load(uint32_t glyphIndex, const TGlyphStyle& style, int& advance, bool& outline);

    std::shared_ptr<CFreeTypeFace> m_face;
    FT_SizeRec_* m_size = nullptr;
    int m_pixelSize = 0;
    int m_ascender = 0;
    int m_descender = 0;  // below the baseline, positive
    std::vector<uint8_t> m_buffer;
};

// What the FreeType back-ends have in common: the chosen face at its size, and the metrics taken
// from it when it is chosen.
class CFreeTypeBackEnd : public CFont {
protected:
    // Takes a face at a size; true on failure, and then the previous choice stays.
    [[nodiscard]] bool TakeFace(std::shared_ptr<CFreeTypeFace> face, int size);

    std::unique_ptr<CFreeTypeGlyphs> m_glyphs;  // null until a face is chosen
};

}  // namespace solvane
