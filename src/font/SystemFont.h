// The font back-end of installed fonts: a face is found by family name (the catalogue's aliases
// included) and drawn through FreeType. "@" before the name selects the face for vertical lines.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "font/Font.h"
#include "font/FontCatalogue.h"
#include "font/FreeTypeFace.h"

namespace solvane {

// Finds the installed face of a family (a UTF-8 name without "@").
using FontFinder =
    std::function<std::optional<TFontMatch>(const std::string& familyUtf8, bool bold, bool italic)>;

class CSystemFont : public CFreeTypeBackEnd {
public:
    // The process-wide catalogue's Find.
    static FontFinder CatalogueFinder();

    explicit CSystemFont(FontFinder finder = CatalogueFinder());

    // The name arrives in the encoding set by SetEncoding. Fails when no installed face serves
    // the family; bold and italic are the family's own faces when it has them, else synthetic.
    [[nodiscard]] bool Select(const std::string& face, int charset, int size, bool bold, bool italic,
                              bool monochrome) override;
    // A space reports the face's space advance and an ideographic space the face lacks twice
    // that, both without pixels; other characters the face lacks fail. On a vertical face
    // full-width characters take their vertical forms and are turned a quarter counter-clockwise.
    [[nodiscard]] bool GetGlyph(uint32_t code, TGlyph& glyph) override;

private:
    // The glyph of a code point; `rotate` tells whether a vertical line shows it upright.
    uint32_t GlyphIndex(uint32_t unicode, bool& rotate) const;

    FontFinder m_finder;
    std::string m_face;  // as Select received it
    bool m_bold = false, m_italic = false, m_monochrome = false;
    bool m_vertical = false;
    TGlyphStyle m_style;
};

}  // namespace solvane
