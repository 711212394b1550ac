// The text layer the display tests lay out: the fake face "Fake" at size 10 with ruby size 4 on a
// 100 x 100 rectangle (ten characters a line), UTF-8 unless told otherwise.
#pragma once

#include <memory>
#include <vector>

#include "display/DisplayContext.h"
#include "display/TextLayer.h"
#include "font/FontRenderer.h"

namespace solvane::test {

template <class LAYER = CTextLayer>
std::unique_ptr<LAYER> MakeTextLayer(const FontPtr& font, const RendererPtr& renderer,
                                     DisplayContextPtr context, int encoding = 2) {
    auto fonts = std::make_shared<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
    auto layer = std::make_unique<LAYER>(fonts, std::move(context));
    layer->SetEncoding(encoding);
    CTextLayer::CProperty& p = layer->GetProperty();
    p.face = p.rubyFace = "Fake";
    p.size = 10;
    p.rubySize = 4;
    p.width = 100;
    p.height = 100;
    return layer;
}

}  // namespace solvane::test
