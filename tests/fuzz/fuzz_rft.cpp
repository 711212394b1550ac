// Serves arbitrary bytes as a rendered font file through the file layer and asks the rendered-font
// back-end for a spread of codes (each range's ends, the spaces, code 0, codes beyond every range)
// in both text encodings, reading every byte of every glyph it answers.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "font/RenderedFont.h"
#include "render/ImageLoaders.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

const uint32_t kCodes[] = {0,      0x20,   0x21,   0x41,   0x42,   0x7E,   0x7F,    0x80,      0xA1,   0xDF,
                           0x8140, 0x8141, 0x889F, 0x9FFC, 0xA040, 0xE040, 0xEAA4,  0xF040,    0xF9FC, 0xFA40,
                           0x3000, 0x3042, 0xD7FF, 0xD800, 0xE000, 0xFFFF, 0x1F600, 0xFFFFFFFF};

void CheckGlyph(const TGlyph& g, int size) {
    if (!g.bitmap) {
        Check(g.bytesPerPixel == 0 && g.cellHeight == size && g.advance > 0);
        return;
    }
    Check(g.bytesPerPixel == 1 || g.bytesPerPixel == 4);
    Check(g.width >= 1 && g.height >= 1 && g.pitch >= g.width * g.bytesPerPixel);
    Check(g.advance == g.width && g.cellHeight == g.height && g.left == 0 && g.top == 0);
    // Touch every byte, so that a bitmap shorter than its box shows under the address sanitizer.
    volatile unsigned sum = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width * g.bytesPerPixel; ++x)
            sum = sum + g.bitmap[y * g.pitch + x];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The character-set answers are remembered by file name, and every input has the same names.
    CRenderedFontFile::ForgetCharsets();
    // Every name the back-end may try opens the input, except the first try of size 25, so that the
    // second try (the name + ".rft") is taken too.
    auto files = std::make_shared<fuzz::CInputFiles>(data, size, "f_25.rft");
    auto loaders = CImageLoaders::CreateStandard(files);
    CRenderedFont font(loaders, files);
    for (MULTIBYTE encoding : {MULTIBYTE::SHIFT_JIS, MULTIBYTE::UTF_8}) {
        font.SetEncoding(encoding);
        for (int fontSize : {24, 25}) {
            if (font.Select("f", 128, fontSize, false, false, false)) continue;
            Check(font.GetSize() == fontSize);
            for (uint32_t code : kCodes) {
                TGlyph g;
                if (!font.GetGlyph(code, g)) CheckGlyph(g, fontSize);
            }
        }
    }

    fuzz::DrawEveryDecoration(std::make_shared<CRenderedFont>(loaders, files), "f", 24, MULTIBYTE::SHIFT_JIS,
                              kCodes, std::size(kCodes));

    // The record stream never reads outside its record.
    CRenderedFontFile file(files);
    for (uint32_t code : {0u, 0x41u, 0x8140u}) {
        if (file.OpenGlyph("f_24.rft", code)) continue;
        const int64_t record = file.size();
        Check(record >= 0 && record <= CRenderedFontFile::MAX_RECORD_BYTES && file.tell() == 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(record < 4096 ? record : 4096) + 16);
        const size_t got = file.read(buffer.data(), buffer.size());
        Check(static_cast<int64_t>(got) <= record);
        Check(file.seek(0, CFile::SEEK_FROM_END) && file.tell() == record);
        Check(!file.seek(1, CFile::SEEK_FROM_END) && file.read(buffer.data(), 1) == 0);
    }
    return 0;
}
