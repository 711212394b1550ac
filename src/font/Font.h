// A font back-end: something that, for a selected face and pixel size, answers a character code
// with a glyph bitmap and its metrics. The glyph renderer tries its back-ends in order (a font file
// of the game, a rendered font file, an installed font) and colours and caches what they answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Multibyte.h"

namespace solvane {

// One glyph as a back-end answers it. The bitmap belongs to the back-end and stays valid until its
// next GetGlyph or Select; it is null for an empty glyph (a space), whose bytesPerPixel is 0.
struct TGlyph {
    const uint8_t* bitmap = nullptr;
    int advance = 0;     // pen movement to the next character
    int cellHeight = 0;  // height of the character cell (the pixel size for most fonts)
    int left = 0;        // bitmap position in the cell, from its top-left corner
    int top = 0;
    int width = 0;  // bitmap box
    int height = 0;
    int bytesPerPixel = 0;  // 1: a coverage byte per pixel; 4: B, G, R, A; 0: no pixels
    int pitch = 0;          // bytes from one bitmap row to the next
};

class CFont {
public:
    virtual ~CFont() = default;
    // Chooses face and pixel size; true on failure, and then the previous choice stays.
    // `charset` is the character set the text is in (128 for Shift_JIS text); back-ends that do
    // not need it ignore it.
    [[nodiscard]] virtual bool Select(const std::string& face, int charset, int size, bool bold, bool italic,
                                      bool monochrome) = 0;
    // The glyph of a character code as DecodeCharacter gives it for the text's encoding; true
    // when this back-end cannot produce it.
    [[nodiscard]] virtual bool GetGlyph(uint32_t code, TGlyph& glyph) = 0;
    virtual int GetSize() const { return m_size; }
    virtual int GetStrikeoutThickness() const { return m_strikeoutThickness; }
    virtual int GetStrikeoutOffset() const { return m_strikeoutOffset; }
    virtual int GetUnderlineThickness() const { return m_underlineThickness; }
    virtual int GetUnderlineOffset() const { return m_underlineOffset; }
    // The encoding of the text whose codes GetGlyph receives (Shift_JIS until told otherwise).
    virtual void SetEncoding(MULTIBYTE encoding) { m_encoding = encoding; }
    MULTIBYTE GetEncoding() const { return m_encoding; }

protected:
    uint8_t m_size = 0;
    int m_strikeoutThickness = 0;
    int m_strikeoutOffset = 0;  // offsets are measured down from the top of the cell
    int m_underlineThickness = 0;
    int m_underlineOffset = 0;
    MULTIBYTE m_encoding = MULTIBYTE::SHIFT_JIS;
};

using FontPtr = std::shared_ptr<CFont>;

}  // namespace solvane
