/*
 * Serves glyphs from installed fonts. Select converts the face name from the game's encoding to
 * UTF-8 and asks a finder (by default the process-wide catalogue) for a matching file. It opens
 * that file through FreeType, or reuses it from the shared face cache under an "installed:" key. A
 * leading '@' selects vertical lines, in which GlyphIndex prefers vertical presentation forms and
 * marks full-width characters for rotation. GetGlyph handles spaces as blank boxes before any
 * glyph lookup.
 */
#include "font/SystemFont.h"

#include <algorithm>

namespace solvane {

namespace {

// Characters with a presentation form of their own for vertical lines, sorted by character.
constexpr uint32_t kVerticalForms[][2] = {
    {0x2013, 0xFE32}, {0x2014, 0xFE31}, {0x2025, 0xFE30}, {0x2026, 0xFE19}, {0x3001, 0xFE11},
    {0x3002, 0xFE12}, {0x3008, 0xFE3F}, {0x3009, 0xFE40}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E},
    {0x300C, 0xFE41}, {0x300D, 0xFE42}, {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x3010, 0xFE3B},
    {0x3011, 0xFE3C}, {0x3014, 0xFE39}, {0x3015, 0xFE3A}, {0x3016, 0xFE17}, {0x3017, 0xFE18},
    {0xFF01, 0xFE15}, {0xFF08, 0xFE35}, {0xFF09, 0xFE36}, {0xFF0C, 0xFE10}, {0xFF1A, 0xFE13},
    {0xFF1B, 0xFE14}, {0xFF1F, 0xFE16}, {0xFF3B, 0xFE47}, {0xFF3D, 0xFE48}, {0xFF3F, 0xFE33},
    {0xFF5B, 0xFE37}, {0xFF5D, 0xFE38},
};

// Binary search on the first column, which needs the table kept sorted. For example, 0x3001 gives
// 0xFE11, and any character not listed gives 0.
uint32_t VerticalForm(uint32_t unicode) {
    const auto* end = std::end(kVerticalForms);
    const auto* it = std::lower_bound(std::begin(kVerticalForms), end, unicode,
                                      [](const uint32_t(&pair)[2], uint32_t c) { return pair[0] < c; });
    return it != end && (*it)[0] == unicode ? (*it)[1] : 0;
}

// Encodes one code point as one to four bytes. For example, 0x3042 gives E3 81 82: 0xE0|3, then
// 0x80|(0xC1&0x3F), then 0x80|0x02.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A face name in the game's encoding as UTF-8; false when it holds no character of the encoding.
bool NameToUtf8(MULTIBYTE encoding, const std::string& name, std::string& out) {
    out.clear();
    for (size_t at = 0; at < name.size();) {
        const TDecodedChar c = DecodeCharacter(encoding, name.data() + at, name.size() - at);
        const uint32_t unicode = FontCodeToUnicode(encoding, c.code);
        // A UTF-8 name holding 0xFFFD also fails, as does any character without a Unicode value.
        if (unicode == 0 || (encoding == MULTIBYTE::UTF_8 && c.code == 0xFFFD)) return false;
        AppendUtf8(out, unicode);
        at += c.length;
    }
    return true;
}

}  // namespace

FontFinder CSystemFont::CatalogueFinder() {
    return [](const std::string& family, bool bold, bool italic) {
        return CFontCatalogue::Instance().Find(family, bold, italic);
    };
}

CSystemFont::CSystemFont(FontFinder finder) : m_finder(std::move(finder)) {}

bool CSystemFont::Select(const std::string& face, int, int size, bool bold, bool italic, bool monochrome) {
    if (size < 1 || size > 255 || face.empty() || !m_finder) return true;
    // All four flags are compared because each one changes the match or the style, so a change in
    // any of them needs a new lookup.
    if (m_glyphs && face == m_face && size == m_size && bold == m_bold && italic == m_italic &&
        monochrome == m_monochrome)
        return false;
    // The '@' is only a marker and is removed before the lookup, so "@Foo" looks up the family
    // "Foo".
    const bool vertical = face[0] == '@';
    std::string family;
    // A face of just "@" converts to an empty family and is refused here.
    if (!NameToUtf8(m_encoding, vertical ? face.substr(1) : face, family) || family.empty()) return true;
    const std::optional<TFontMatch> match = m_finder(family, bold, italic);
    if (!match || match->path.empty() || match->index < 0) return true;
    // The collection index is part of the key, so two faces of one file are cached apart, and the
    // prefix keeps them apart from "game:" faces.
    const std::string key = "installed:" + match->path + "#" + std::to_string(match->index);
    auto shared = CFreeTypeFace::Cached(key);
    if (!shared) {
        std::string error;
        shared = CFreeTypeFace::OpenFile(key, match->path, match->index, error);
        if (!shared) {
            FontWarning("installed font \"" + match->path + "\" cannot be read (" + error + ")");
            return true;
        }
    }
    if (TakeFace(std::move(shared), size)) return true;
    m_face = face;
    m_bold = bold;
    m_italic = italic;
    m_monochrome = monochrome;
    m_vertical = vertical;
    // Emboldening and slanting apply only when the style was asked for and the match reports it as
    // synthetic.
    m_style = TGlyphStyle{bold && match->syntheticBold, italic && match->syntheticItalic, false, monochrome};
    return false;
}

uint32_t CSystemFont::GlyphIndex(uint32_t unicode, bool& rotate) const {
    rotate = false;
    if (!m_vertical) return m_glyphs->CharIndex(unicode);
    // A presentation form made for vertical lines, when the face has it; these stand upright
    // like full-width characters even where the character itself is narrow in width tables.
    if (const uint32_t form = VerticalForm(unicode)) {
        if (const uint32_t index = m_glyphs->CharIndex(form)) {
            rotate = true;
            return index;
        }
    }
    const uint32_t index = m_glyphs->CharIndex(unicode);
    // Narrow characters, and characters the face lacks, return with rotate false.
    if (!IsFullWidthCode(unicode) || index == 0) return index;
    rotate = true;
    // The face's own vertical glyph for the character is used when it has one; otherwise the
    // horizontal glyph is used with rotate set.
    const uint32_t vertical = m_glyphs->Face()->VerticalGlyph(unicode);
    return vertical ? vertical : index;
}

bool CSystemFont::GetGlyph(uint32_t code, TGlyph& glyph) {
    if (!m_glyphs) return true;
    const uint32_t unicode = FontCodeToUnicode(m_encoding, code);
    if (unicode == 0) return true;
    const auto blank = [&](int advance) {
        glyph = TGlyph{};
        glyph.advance = glyph.width = advance;
        glyph.cellHeight = glyph.height = m_size;
        return false;
    };
    if (unicode == ' ') return blank(m_glyphs->SpaceAdvance(m_style));
    TGlyphStyle style = m_style;
    // The style is copied so that rotation is set per glyph without changing m_style.
    const uint32_t index = GlyphIndex(unicode, style.rotate);
    if (index == 0) {
        // An ideographic space the face lacks is drawn as two spaces, for example 16 pixels wide
        // when a space advances 8.
        if (unicode == 0x3000) return blank(2 * m_glyphs->SpaceAdvance(m_style));
        return true;
    }
    return m_glyphs->Render(index, style, glyph);
}

}  // namespace solvane
