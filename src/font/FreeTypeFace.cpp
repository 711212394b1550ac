/*
 * Opens FreeType faces and turns their glyphs into the coverage or colour bitmaps the font
 * back-ends draw from. Faces are opened once per key and shared: the key table holds weak
 * references, so a face lives only while some CFreeTypeGlyphs holds it. Each CFreeTypeGlyphs owns
 * its own FreeType size on the shared face and activates it before every load, because another
 * object may have made a different size active. Load styles and rasterises a glyph into the face's
 * single slot, and Render converts, emboldens, rotates and places that bitmap in the object's
 * buffer. Every call into FreeType happens under one process-wide mutex, and that mutex is not
 * recursive, so a function that already holds it must not call another that takes it.
 */
#include "font/FreeTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "file/TextEncoding.h"

namespace solvane {

namespace {

// FreeType objects (the library, faces and their sizes) are not safe to use from two threads at
// once; every use goes through this lock.
std::mutex g_freeType;
// Started lazily by Library(); it stays null and is tried again at the next open if
// FT_Init_FreeType fails. Read and written only under g_freeType.
FT_Library g_library = nullptr;  // started at the first face, kept for the process's life
// Key to face. Expired entries stay until Cached finds one and erases it; CachedFaceCount skips
// them.
std::map<std::string, std::weak_ptr<CFreeTypeFace>> g_faces;

std::mutex g_warningLock;
// Called while g_warningLock is held.
std::function<void(const std::string&)> g_warningSink;

FT_Library Library() {
    if (!g_library && FT_Init_FreeType(&g_library)) g_library = nullptr;
    return g_library;
}

// FreeType's 26.6 fixed point to whole pixels, rounded.
int Pixels(FT_Pos value) {
    // Adding half a unit before the shift rounds to nearest. For example, 100 (1.5625 px) becomes
    // 132 >> 6 = 2.
    return static_cast<int>((value + 32) >> 6);
}

// A bitmap row of FreeType's, top row first whatever the direction of its rows.
const uint8_t* SourceRow(const FT_Bitmap& b, unsigned row) {
    // A negative pitch means FreeType stored the rows bottom-up, so row 0 is read from the end of
    // the buffer.
    if (b.pitch >= 0) return b.buffer + static_cast<size_t>(row) * static_cast<size_t>(b.pitch);
    return b.buffer + static_cast<size_t>(b.rows - 1 - row) * static_cast<size_t>(-b.pitch);
}

// Converts FreeType's bitmap to coverage bytes (or straight B, G, R, A for colour glyphs) in
// `out`; false when the pixel mode is not one a font back-end can deliver.
bool ConvertBitmap(const FT_Bitmap& b, std::vector<uint8_t>& out, int& bytesPerPixel) {
    const unsigned w = b.width, h = b.rows;
    bytesPerPixel = b.pixel_mode == FT_PIXEL_MODE_BGRA ? 4 : 1;
    out.assign(static_cast<size_t>(w) * h * static_cast<size_t>(bytesPerPixel), 0);
    // An empty bitmap succeeds with an empty output, even when it has no buffer.
    if (w == 0 || h == 0) return true;
    // Rows must hold the width they claim; a driver may hand out no buffer at all.
    size_t rowBytes = 0;
    switch (b.pixel_mode) {
        case FT_PIXEL_MODE_MONO:
            rowBytes = (w + 7) / 8;
            break;
        case FT_PIXEL_MODE_GRAY2:
            rowBytes = (w + 3) / 4;
            break;
        case FT_PIXEL_MODE_GRAY4:
            rowBytes = (w + 1) / 2;
            break;
        case FT_PIXEL_MODE_GRAY:
            rowBytes = w;
            break;
        case FT_PIXEL_MODE_BGRA:
            rowBytes = static_cast<size_t>(w) * 4;
            break;
        default:
            return false;
    }
    // Rejected before any row is read, so the loops below never index past a short pitch or a null
    // buffer.
    if (!b.buffer || static_cast<size_t>(std::abs(b.pitch)) < rowBytes) return false;
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* src = SourceRow(b, y);
        uint8_t* dst = out.data() + static_cast<size_t>(y) * w * static_cast<size_t>(bytesPerPixel);
        switch (b.pixel_mode) {
            case FT_PIXEL_MODE_MONO:
                for (unsigned x = 0; x < w; ++x)
                    dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case FT_PIXEL_MODE_GRAY2:
                for (unsigned x = 0; x < w; ++x)
                    dst[x] = static_cast<uint8_t>(((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
                break;
            case FT_PIXEL_MODE_GRAY4:
                for (unsigned x = 0; x < w; ++x)
                    dst[x] = static_cast<uint8_t>(((src[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
                break;
            case FT_PIXEL_MODE_GRAY: {
                // Coverage is rescaled to 0..255 when the bitmap has fewer grey levels. For
                // example, num_grays 16 gives levels 15, so a value of 15 becomes 255.
                const unsigned levels = b.num_grays > 1 ? b.num_grays - 1u : 255u;
                for (unsigned x = 0; x < w; ++x)
                    dst[x] =
                        levels == 255 ? src[x] : static_cast<uint8_t>(std::min(255u, src[x] * 255u / levels));
                break;
            }
            case FT_PIXEL_MODE_BGRA:
                // FreeType gives premultiplied colour; glyph consumers expect straight colour.
                for (unsigned x = 0; x < w; ++x) {
                    const uint8_t* s = src + x * 4;
                    uint8_t* d = dst + x * 4;
                    const unsigned a = s[3];
                    for (int c = 0; c < 3; ++c)
                        d[c] = a ? static_cast<uint8_t>(std::min(255u, s[c] * 255u / a)) : 0;
                    d[3] = static_cast<uint8_t>(a);
                }
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

void SetFontWarningSink(std::function<void(const std::string&)> sink) {
    // The sink is swapped under the same lock FontWarning holds while calling it, so a sink is
    // never replaced mid-call.
    std::lock_guard lock(g_warningLock);
    g_warningSink = std::move(sink);
}

void FontWarning(const std::string& message) {
    std::lock_guard lock(g_warningLock);
    // The sink runs with g_warningLock held, so it must not call FontWarning or SetFontWarningSink
    // itself.
    if (g_warningSink)
        g_warningSink(message);
    else
        std::fprintf(stderr, "solvane: %s\n", message.c_str());
}

uint32_t FontCodeToUnicode(MULTIBYTE encoding, uint32_t code) {
    // UTF-8 codes are already code points. Only values above 0x10FFFF are refused.
    if (encoding == MULTIBYTE::UTF_8) return code <= 0x10FFFF ? code : 0;
    if (code < 0x80) return code;
    if (code > 0xFFFF) return 0;
    char bytes[2];
    size_t n = 0;
    // A two-byte code carries its lead byte in the high half. For example, 0x82A0 becomes the
    // bytes 0x82 and then 0xA0, and a code below 0x100 becomes a single byte.
    if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
    std::string utf8;
    if (encoding == MULTIBYTE::SHIFT_JIS) {
        if (TextEncoding::SjisToUtf8(std::string_view(bytes, n), utf8)) return 0;
    } else {
        static std::mutex lock;
        // Opened once by thread-safe static initialisation. If opening fails, every later EUC-JP
        // code returns 0.
        static iconv_t converter = iconv_open("UTF-8", "EUC-JP");
        if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
        std::lock_guard guard(lock);
        // Resets the converter's shift state. The converter is shared across calls, so leftover
        // state from an earlier call would otherwise affect this one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char out[8];
        char* in = bytes;
        char* to = out;
        size_t inLeft = n, outLeft = sizeof out;
        // Both a conversion error and leftover input (a lone or partial character) count as no
        // character.
        if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
        utf8.assign(out, static_cast<size_t>(to - out));
    }
    const TDecodedChar c = DecodeCharacter(MULTIBYTE::UTF_8, utf8.data(), utf8.size());
    // The conversion must yield exactly one complete character. A decoded 0xFFFD is accepted only
    // when the bytes match the one sequence compared here.
    if (c.length == 0 || c.length != utf8.size() || (c.code == 0xFFFD && utf8 != "\xEF\xBF\xBD")) return 0;
    return c.code;
}

bool IsFullWidthCode(uint32_t c) {
    static constexpr uint32_t kRanges[][2] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
        {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    // Linear scan of the ranges; any code above the last range is not full-width.
    for (const auto& r : kRanges)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

CFreeTypeFace::~CFreeTypeFace() {
    // The shaper is released outside the FreeType lock. It is destroyed before the face and its
    // bytes, which its memory blob reads without a copy.
    if (m_shaper) hb_font_destroy(m_shaper);
    std::lock_guard lock(g_freeType);
    if (m_face) FT_Done_Face(m_face);  // also frees the sizes font objects still hold (none by now)
}

std::shared_ptr<CFreeTypeFace> CFreeTypeFace::Cached(const std::string& key) {
    std::lock_guard lock(g_freeType);
    const auto it = g_faces.find(key);
    if (it == g_faces.end()) return nullptr;
    auto face = it->second.lock();
    // Prunes the expired entry it found, so the table does not keep dead keys that are looked up
    // again.
    if (!face) g_faces.erase(it);
    return face;
}

std::shared_ptr<CFreeTypeFace> CFreeTypeFace::OpenMemory(const std::string& key, std::vector<uint8_t> bytes,
                                                         std::string& error) {
    return Open(key, std::move(bytes), {}, 0, error);
}

std::shared_ptr<CFreeTypeFace> CFreeTypeFace::OpenFile(const std::string& key, const std::string& path,
                                                       int index, std::string& error) {
    return Open(key, {}, path, index, error);
}

std::shared_ptr<CFreeTypeFace> CFreeTypeFace::Open(const std::string& key, std::vector<uint8_t> bytes,
                                                   const std::string& path, int index, std::string& error) {
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<CFreeTypeFace> face(new CFreeTypeFace);
    // The bytes are moved into the face before FreeType opens them, so the pointer
    // FT_New_Memory_Face keeps stays valid for the face's life.
    face->m_bytes = std::move(bytes);
    face->m_path = path;
    face->m_index = index;
    std::lock_guard lock(g_freeType);
    FT_Library library = Library();
    if (!library) {
        error = "FreeType could not start";
        return nullptr;
    }
    FT_Error e;
    if (path.empty())
        e = FT_New_Memory_Face(library, face->m_bytes.data(), static_cast<FT_Long>(face->m_bytes.size()),
                               index, &face->m_face);
    else
        e = FT_New_Face(library, path.c_str(), index, &face->m_face);
    if (e) {
        // Clears the handle so the destructor of the discarded face does not call FT_Done_Face on
        // it.
        face->m_face = nullptr;
        error = FT_Error_String(e) ? FT_Error_String(e) : "not a font FreeType reads";
        return nullptr;
    }
    // Unicode first; faces with only a symbol or legacy map keep whatever FreeType chose.
    FT_Select_Charmap(face->m_face, FT_ENCODING_UNICODE);
    // Replaces whatever the key held before, even a face still in use. Objects holding the old
    // face keep it alive.
    auto& slot = g_faces[key];
    slot = face;
    return face;
}

size_t CFreeTypeFace::CachedFaceCount() {
    std::lock_guard lock(g_freeType);
    size_t n = 0;
    for (const auto& [key, face] : g_faces)
        n += face.expired() ? 0 : 1;
    return n;
}

bool CFreeTypeFace::LibraryStarted() {
    std::lock_guard lock(g_freeType);
    return g_library != nullptr;
}

uint32_t CFreeTypeFace::VerticalGlyph(uint32_t unicode) {
    // Guarded by the face's own lock rather than g_freeType, because HarfBuzz works from its own
    // copy of the font data.
    std::lock_guard lock(m_verticalLock);
    if (const auto it = m_vertical.find(unicode); it != m_vertical.end()) return it->second;
    // The shaper is built at most once. A failed attempt is remembered so it is not retried on
    // every call.
    if (!m_shaper && !m_shaperFailed) {
        // A memory face is wrapped read-only without a copy, so m_bytes must outlive m_shaper. The
        // destructor releases the shaper first.
        hb_blob_t* blob = m_path.empty() ? hb_blob_create(reinterpret_cast<const char*>(m_bytes.data()),
                                                          static_cast<unsigned>(m_bytes.size()),
                                                          HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                                         : hb_blob_create_from_file_or_fail(m_path.c_str());
        if (blob) {
            hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(m_index));
            m_shaper = hb_font_create(face);
            hb_ot_font_set_funcs(m_shaper);
            hb_face_destroy(face);
            hb_blob_destroy(blob);
        }
        m_shaperFailed = m_shaper == nullptr;
    }
    uint32_t glyph = 0;
    if (m_shaper) {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_codepoints(buffer, &unicode, 1, 0, 1);
        hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
        hb_buffer_set_language(buffer, hb_language_from_string("ja", -1));
        hb_buffer_guess_segment_properties(buffer);
        hb_feature_t features[2];
        hb_feature_from_string("vert", -1, &features[0]);
        hb_feature_from_string("vrt2", -1, &features[1]);
        // Shaping a single code point top-to-bottom with these features lets the face substitute
        // its vertical form.
        hb_shape(m_shaper, buffer, features, 2);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        // Only a one-glyph result is accepted. Anything else, like a face without a shaper, yields
        // 0.
        if (count == 1) glyph = info[0].codepoint;
        hb_buffer_destroy(buffer);
    }
    // Every answer is memoised, 0 included, so each code point is shaped at most once per face.
    m_vertical.emplace(unicode, glyph);
    return glyph;
}

// ---------------------------------------------------------------------------------------------

CFreeTypeGlyphs::~CFreeTypeGlyphs() {
    if (!m_size) return;
    std::lock_guard lock(g_freeType);
    FT_Done_Size(m_size);
}

bool CFreeTypeGlyphs::Open(std::shared_ptr<CFreeTypeFace> face, int size) {
    // An out-of-range request changes nothing, including the size that is currently active.
    if (!face || size < 1 || size > 255) return true;
    std::shared_ptr<CFreeTypeFace> previous;  // released after the lock: a face's end takes it too
    std::lock_guard lock(g_freeType);
    FT_Face f = face->Face();
    FT_Size ftSize = nullptr;
    if (FT_New_Size(f, &ftSize)) return true;
    // The new size becomes the active one for the requests below. If they fail, the previous size
    // is reactivated.
    FT_Activate_Size(ftSize);
    FT_Error e = 0;
    if (FT_IS_SCALABLE(f)) {
        // A cell-height request of size × 64 in 26.6 units. For example, size 16 asks for 1024.
        FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_CELL, 0, static_cast<FT_Long>(size) * 64, 0, 0};
        e = FT_Request_Size(f, &request);
    } else if (f->num_fixed_sizes > 0 && f->available_sizes) {
        // A bitmap-only face: the strike nearest to the size.
        int best = 0;
        // Picks the strike whose height is closest to the request, and on a tie keeps the earlier
        // one. For example, with heights 12, 16 and 24, a request for 14 picks 12.
        for (int i = 1; i < f->num_fixed_sizes; ++i)
            if (std::abs(f->available_sizes[i].height - size) <
                std::abs(f->available_sizes[best].height - size))
                best = i;
        e = FT_Select_Size(f, best);
    } else {
        // A face that is neither scalable nor has strikes cannot be sized at all.
        e = 1;
    }
    if (e) {
        FT_Done_Size(ftSize);
        if (m_size) FT_Activate_Size(m_size);
        return true;
    }
    // The old size is freed only after the new one succeeds, which keeps the rule that a failure
    // changes nothing.
    if (m_size) FT_Done_Size(m_size);
    m_size = ftSize;
    previous = std::move(m_face);
    m_face = std::move(face);
    m_pixelSize = size;
    // The size object's own metrics: a bitmap face has no units per em to scale by.
    m_ascender = std::clamp(static_cast<int>(ftSize->metrics.ascender >> 6), -kMaxGlyphSide, kMaxGlyphSide);
    m_descender =
        std::clamp(static_cast<int>(-(ftSize->metrics.descender >> 6)), -kMaxGlyphSide, kMaxGlyphSide);
    return false;
}

uint32_t CFreeTypeGlyphs::CharIndex(uint32_t unicode) const {
    if (!m_face) return 0;
    std::lock_guard lock(g_freeType);
    return FT_Get_Char_Index(m_face->Face(), unicode);
}

int CFreeTypeGlyphs::SpaceAdvance(const TGlyphStyle& style) {
    // Called before the lock is taken: CharIndex takes g_freeType itself, and the mutex is not
    // recursive.
    const uint32_t index = CharIndex(' ');
    std::lock_guard lock(g_freeType);
    int advance = 0;
    bool outline = false;
    // The fallback is half the pixel size, rounded up. For example, size 15 gives 8.
    if (index == 0 || Load(index, style, advance, outline)) return (m_pixelSize + 1) / 2;
    return std::clamp(Pixels(advance), 0, kMaxGlyphSide);
}

void CFreeTypeGlyphs::Decorations(int& underlineThickness, int& underlineOffset, int& strikeoutThickness,
                                  int& strikeoutOffset) const {
    underlineThickness = underlineOffset = strikeoutThickness = strikeoutOffset = 0;
    // Without a size there is no face either, so the outputs stay zero.
    if (!m_size) return;
    std::lock_guard lock(g_freeType);
    FT_Face f = m_face->Face();
    const FT_Fixed scale = m_size->metrics.y_scale;
    // Converts font units to pixels through the size's vertical scale, then rounds to nearest.
    const auto px = [scale](FT_Long units) { return Pixels(FT_MulFix(units, scale)); };
    const auto thickness = [&](FT_Long units) {
        // A positive thickness is at least 1 px and at most the cell height. A zero or negative
        // thickness gives no bar.
        return units > 0 ? std::clamp(px(units), 1, m_pixelSize) : 0;
    };
    const auto offset = [&](FT_Long position) {
        // Converts a position relative to the baseline into a distance down from the cell top. For
        // example, ascender 12 and a position scaled to −2 px give 14.
        return std::clamp(m_ascender - px(position), 0, kMaxGlyphSide);
    };
    if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST))) {
        underlineThickness = thickness(post->underlineThickness);
        if (underlineThickness) underlineOffset = offset(post->underlinePosition);
    }
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
        strikeoutThickness = thickness(os2->yStrikeoutSize);
        if (strikeoutThickness) strikeoutOffset = offset(os2->yStrikeoutPosition);
    }
}

// Loads a glyph with this object's size and leaves it in the face's slot as a bitmap; `advance`
// in 26.6. Called with the FreeType lock held.
bool CFreeTypeGlyphs::Load(uint32_t glyphIndex, const TGlyphStyle& style, int& advance, bool& outline) {
    if (!m_size) return true;
    FT_Face f = m_face->Face();
    // The face is shared, and another object may have left a different size active, so this
    // object's own size is activated before loading.
    if (FT_Activate_Size(m_size)) return true;
    const FT_Int32 flags = FT_LOAD_NO_HINTING | (style.monochrome ? FT_LOAD_TARGET_MONO : 0);
    if (FT_Load_Glyph(f, glyphIndex, flags)) return true;
    FT_GlyphSlot slot = f->glyph;
    // The advance is clamped to 0..kMaxGlyphSide pixels, expressed in 26.6 units.
    FT_Pos adv = std::clamp<FT_Pos>(slot->advance.x, 0, kMaxGlyphSide * 64);
    outline = slot->format == FT_GLYPH_FORMAT_OUTLINE;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (style.bold) {
            // About a 24th of the size, at least half a pixel; the pen moves on by as much.
            const FT_Pos strength = std::max<FT_Pos>(32, m_pixelSize * 64 / 24);
            if (FT_Outline_Embolden(&slot->outline, strength)) return true;
            adv += strength;
        }
        if (style.italic) {
            static const FT_Matrix kShear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
            FT_Outline_Transform(&slot->outline, &kShear);
        }
        // Measured before rasterising: a hostile outline must not cost a huge bitmap.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // The limit is checked on the outline's box after emboldening and shearing, because both
        // can enlarge it.
        if (box.xMax - box.xMin > kMaxGlyphSide * 64 || box.yMax - box.yMin > kMaxGlyphSide * 64) return true;
        if (FT_Render_Glyph(slot, style.monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
            return true;
    } else if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
        return true;
    }
    // Embedded bitmaps get the same side limit that outlines got from their box.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.width > unsigned(kMaxGlyphSide) ||
        slot->bitmap.rows > unsigned(kMaxGlyphSide))
        return true;
    advance = static_cast<int>(adv);
    return false;
}

bool CFreeTypeGlyphs::Render(uint32_t glyphIndex, const TGlyphStyle& style, TGlyph& glyph) {
    // The lock covers both loading and reading the slot, since the slot belongs to the shared face
    // and the next load overwrites it.
    std::lock_guard lock(g_freeType);
    int advance26 = 0;
    bool outline = false;
    if (Load(glyphIndex, style, advance26, outline)) return true;
    FT_GlyphSlot slot = m_face->Face()->glyph;
    std::vector<uint8_t> work;
    int bpp = 0;
    if (!ConvertBitmap(slot->bitmap, work, bpp)) return true;
    int w = static_cast<int>(slot->bitmap.width), h = static_cast<int>(slot->bitmap.rows);
    int64_t left = slot->bitmap_left, top = slot->bitmap_top;  // top: rows above the baseline

    // A bitmap strike cannot be emboldened as an outline: each row is smeared one pixel right.
    if (style.bold && !outline && w > 0 && h > 0 && w < kMaxGlyphSide) {
        // Each output pixel is the maximum of the source pixel and its left neighbour, so the
        // width grows by one. For example, the row [0,255,0] becomes [0,255,255,0]. The advance
        // grows by 1 px (64 in 26.6).
        std::vector<uint8_t> wider(static_cast<size_t>(w + 1) * h * bpp, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x <= w; ++x)
                for (int c = 0; c < bpp; ++c) {
                    const uint8_t a = x < w ? work[(static_cast<size_t>(y) * w + x) * bpp + c] : 0;
                    const uint8_t b = x > 0 ? work[(static_cast<size_t>(y) * w + x - 1) * bpp + c] : 0;
                    wider[(static_cast<size_t>(y) * (w + 1) + x) * bpp + c] = std::max(a, b);
                }
        work.swap(wider);
        ++w;
        advance26 += 64;
    }

    if (style.rotate && w > 0 && h > 0) {
        // A quarter turn counter-clockwise about the centre of the cell (advance wide, ascender
        // plus descender high): the right edge becomes the top.
        std::vector<uint8_t> turned(work.size());
        // Source pixel (row r, column c) moves to row w−1−c, column r, so the rightmost column
        // becomes the top row.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                std::memcpy(&turned[(static_cast<size_t>(w - 1 - c) * h + r) * bpp],
                            &work[(static_cast<size_t>(r) * w + c) * bpp], static_cast<size_t>(bpp));
        // cx is half the advance in pixels, and cy is the height of the cell centre above the
        // baseline. For example, advance 16 px, ascender 14 and descender 2 give cx 8 and cy 6. A
        // glyph with left 1, top 12 and w 14 then gets newLeft 8+6−12 = 2 and newTop 6−8+15 = 13.
        const double cx = advance26 / 128.0, cy = (m_ascender - m_descender) / 2.0;
        const int64_t newLeft = std::lround(cx + cy - static_cast<double>(top));
        const int64_t newTop = std::lround(cy - cx + static_cast<double>(left + w));
        work.swap(turned);
        std::swap(w, h);
        left = newLeft;
        top = newTop;
    }

    const int advancePx = std::clamp(Pixels(advance26), 0, kMaxGlyphSide);
    glyph = TGlyph{};
    glyph.advance = advancePx;
    glyph.cellHeight = m_pixelSize;
    // The inkless cell is advance wide and size high, with no bitmap. This covers both a blank
    // glyph and a rotated one with no pixels.
    if (w == 0 || h == 0) {
        // No ink (a space): the cell with no pixels.
        glyph.width = advancePx;
        glyph.height = m_pixelSize;
        return false;
    }
    // Ink left of the origin or above the cell top is placed at column or row 0 instead of being
    // cut off.
    const int64_t offsetX = std::max<int64_t>(0, left);
    const int64_t offsetY = std::max<int64_t>(0, m_ascender - top);
    const int64_t boxW = std::max<int64_t>(advancePx, offsetX + w);
    // For example, ascender 12, top 10, left 1, w 8, h 10, advance 10 and size 16 give offsets (1,
    // 2) and a box of 10 × 16.
    const int64_t boxH = std::max<int64_t>(m_pixelSize, offsetY + h);
    if (boxW > kMaxGlyphSide || boxH > kMaxGlyphSide) return true;
    const size_t pitch = static_cast<size_t>(boxW) * bpp;
    // The buffer is reused across calls, so glyph.bitmap stays valid only until this object's next
    // Render.
    m_buffer.assign(pitch * static_cast<size_t>(boxH), 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(
            &m_buffer[(static_cast<size_t>(offsetY) + y) * pitch + static_cast<size_t>(offsetX) * bpp],
            &work[static_cast<size_t>(y) * w * bpp], static_cast<size_t>(w) * bpp);
    glyph.bitmap = m_buffer.data();
    glyph.width = static_cast<int>(boxW);
    glyph.height = static_cast<int>(boxH);
    glyph.bytesPerPixel = bpp;
    glyph.pitch = static_cast<int>(pitch);
    return false;
}

// ---------------------------------------------------------------------------------------------

bool CFreeTypeBackEnd::TakeFace(std::shared_ptr<CFreeTypeFace> face, int size) {
    // The new face and size are opened in a fresh object, so a failure leaves m_glyphs and the
    // metrics untouched.
    auto glyphs = std::make_unique<CFreeTypeGlyphs>();
    if (glyphs->Open(std::move(face), size)) return true;
    m_glyphs = std::move(glyphs);
    m_size = static_cast<uint8_t>(size);
    // Decoration metrics are read once, when the face is chosen, and stay fixed until the next
    // successful TakeFace.
    m_glyphs->Decorations(m_underlineThickness, m_underlineOffset, m_strikeoutThickness, m_strikeoutOffset);
    return false;
}

}  // namespace solvane
