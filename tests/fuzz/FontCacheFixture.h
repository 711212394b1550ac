// A real glyph-cache dump for the fuzz target and its seeds: glyphs of a hand-made back-end at two
// size classes (two pages), in plain, bold, shadow and outline variants, saved into a folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../font/FakeFont.h"
#include "../support/SurfaceOnlyRenderer.h"
#include "font/FontCacheDump.h"
#include "font/FontRenderer.h"

namespace solvane::fuzz {

// Small pages keep every fuzz run cheap: the atlas pages are still 512 x 512, so the fixture
// renders into them and the dump writes them as they are.
inline bool WriteFontCacheFolder(const std::string& folder, std::string& error) {
    CFontRenderer::ResetCaches();
    auto font = std::make_shared<test::CFakeFont>();
    font->anyCode = true;
    font->anyFace = true;
    auto renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    for (int size : {8, 24}) {
        for (int style = 0; style < 4; ++style) {
            CFontRenderer r({font}, renderer);
            if (r.SetFont(style == 1 ? "Bold Face" : "Fake", size, style == 1, false, false, false))
                return true;
            r.SetShadow(style == 2);
            r.SetOutline(style == 3);
            for (uint32_t code : {uint32_t('A'), uint32_t(' '), uint32_t(0x3042), uint32_t(0x1F600)})
                (void)r.GetGlyphImage(code, 0xFFCC00, 0x000080, 0xFFFFFF);
        }
    }
    const bool failed = FontCacheDump::Save(folder, error);
    CFontRenderer::ResetCaches();
    return failed;
}

}  // namespace solvane::fuzz
