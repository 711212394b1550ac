// Reading a back-end's glyph in the font tests.
#pragma once

#include <cstdint>
#include <vector>

#include "font/Font.h"

namespace solvane {

// The glyph's pixels as rows of bytes without row padding, for comparing two answers.
inline std::vector<uint8_t> GlyphPixels(const TGlyph& g) {
    std::vector<uint8_t> out;
    for (int y = 0; y < g.height && g.bitmap; ++y)
        out.insert(out.end(), g.bitmap + y * g.pitch, g.bitmap + y * g.pitch + g.width * g.bytesPerPixel);
    return out;
}

}  // namespace solvane
