// Serves arbitrary bytes as a game's font file through the file layer to the FreeType back-end,
// selected bold and italic at a size from the input, and draws a spread of characters, checking
// that every glyph lies inside its own bitmap.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "file/File.h"
#include "font/FreeTypeFont.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

volatile unsigned g_sink;  // keeps the reads of every byte

void CheckGlyph(const TGlyph& g, int size) {
    Check(g.cellHeight == size && g.advance >= 0 && g.advance <= 1024);
    Check(g.left == 0 && g.top == 0);
    if (g.bytesPerPixel == 0) {
        Check(g.bitmap == nullptr);
        return;
    }
    Check(g.bytesPerPixel == 1 || g.bytesPerPixel == 4);
    Check(g.bitmap != nullptr && g.width >= 1 && g.width <= 1024 && g.height >= size && g.height <= 1024);
    Check(g.pitch >= g.width * g.bytesPerPixel);
    // Every byte of the box is readable (the sanitiser catches a short buffer).
    unsigned sum = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width * g.bytesPerPixel; ++x)
            sum += g.bitmap[y * g.pitch + x];
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetFontWarningSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int pixels = 1 + data[0] % 255;
    const bool utf8 = data[1] & 1, monochrome = data[1] & 2;
    CFreeTypeFont::ForgetRefusedFiles();
    CFreeTypeFont font(std::make_shared<fuzz::CInputFiles>(data + 2, size - 2));
    font.SetEncoding(utf8 ? MULTIBYTE::UTF_8 : MULTIBYTE::SHIFT_JIS);
    if (font.Select("font.ttf", 128, pixels, true, true, monochrome)) return 0;
    Check(font.GetSize() == pixels);
    Check(font.GetUnderlineThickness() >= 0 && font.GetStrikeoutThickness() >= 0);
    static constexpr uint32_t kCodes[] = {' ',    'A',    'B',    'C',     'g',     '~',    0xB1,
                                          0xDF,   0xFF,   0x3000, 0x3042,  0x4E00,  0x82A0, 0x8140,
                                          0x889F, 0xFFFD, 0xFFFF, 0x1F600, 0x10FFFF};
    for (const uint32_t code : kCodes) {
        TGlyph g;
        if (!font.GetGlyph(code, g)) CheckGlyph(g, pixels);
    }
    fuzz::DrawEveryDecoration(
        std::make_shared<CFreeTypeFont>(std::make_shared<fuzz::CInputFiles>(data + 2, size - 2)), "font.ttf",
        pixels, font.GetEncoding(), kCodes, std::size(kCodes));
    return 0;
}
