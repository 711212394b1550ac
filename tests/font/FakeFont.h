// A font back-end for tests: hand-made bitmaps per character code, faces it accepts by name, and
// counts of what it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "font/Font.h"

namespace solvane::test {

class CFakeFont : public CFont {
public:
    // A glyph's answer; `glyph.bitmap` is pointed at `pixels` when it is handed out (unless
    // `keepBitmap`, for answers that must carry their own pointer).
    struct TShape {
        TGlyph glyph;
        std::vector<uint8_t> pixels;
        bool keepBitmap = false;
    };

    explicit CFakeFont(std::set<std::string> accepted = {"Fake"}) : faces(std::move(accepted)) {}

    // A coverage glyph of w x h pixels given row by row, at (left, top) of an advance x cell box.
    void Add(uint32_t code, int w, int h, std::vector<uint8_t> coverage, int left = 0, int top = 0,
             int advance = -1, int cell = -1) {
        TShape s;
        s.pixels = std::move(coverage);
        s.glyph.width = w;
        s.glyph.height = h;
        s.glyph.left = left;
        s.glyph.top = top;
        s.glyph.advance = advance < 0 ? left + w : advance;
        s.glyph.cellHeight = cell < 0 ? top + h : cell;
        s.glyph.bytesPerPixel = 1;
        s.glyph.pitch = w;
        glyphs[code] = std::move(s);
    }
    // A solid w x h box of one coverage value.
    void AddBox(uint32_t code, int w, int h, uint8_t value = 255) {
        Add(code, w, h, std::vector<uint8_t>(size_t(w) * size_t(h), value));
    }
    void SetBars(int underlineOffset, int underlineThickness, int strikeoutOffset, int strikeoutThickness) {
        m_underlineOffset = underlineOffset;
        m_underlineThickness = underlineThickness;
        m_strikeoutOffset = strikeoutOffset;
        m_strikeoutThickness = strikeoutThickness;
    }

    bool Select(const std::string& face, int, int size, bool bold, bool, bool) override {
        ++selects;
        if ((!anyFace && !faces.count(face)) || size <= 0) return true;
        selected = face;
        selectedBold = bold;
        m_size = uint8_t(size);
        return false;
    }
    bool GetGlyph(uint32_t code, TGlyph& glyph) override {
        ++lookups;
        auto it = glyphs.find(code);
        if (it == glyphs.end()) {
            if (!anyCode) return true;
            // Every other character: a size x size box whose coverage depends on the code.
            AddBox(code, m_size ? m_size : 1, m_size ? m_size : 1, uint8_t(code * 37 + 11));
            it = glyphs.find(code);
        }
        glyph = it->second.glyph;
        if (!it->second.keepBitmap)
            glyph.bitmap = it->second.pixels.empty() ? nullptr : it->second.pixels.data();
        return false;
    }

    std::set<std::string> faces;
    std::map<uint32_t, TShape> glyphs;
    bool anyCode = false;  // every character not added is a box of the size
    bool anyFace = false;  // every face name selects
    std::string selected;
    bool selectedBold = false;
    int selects = 0;
    int lookups = 0;
};

}  // namespace solvane::test
