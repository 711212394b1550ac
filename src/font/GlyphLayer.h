// One glyph image drawn the way a surface layer draws: the renderer's layer painter given the page
// as image, the glyph's region as clip and a layer mode, placed by a world matrix. Everything that
// puts glyphs on screen (the text layer, the font tool) goes through it, so glyphs look the same
// everywhere.
#pragma once

#include <memory>

#include "font/FontRenderer.h"
#include "render/GraphicsRenderer.h"
#include "render/LayerPainter.h"

namespace solvane {

class CGlyphLayer {
public:
    // An empty glyph image gives a layer that draws nothing.
    CGlyphLayer(IGraphicsRenderer& renderer, const CFontRenderer::CClippedSurface& glyph,
                int mode = MODE_NORMAL);

    bool IsEmpty() const { return m_input.image == nullptr; }
    // Puts the glyph's top-left pixel at (x, y) of the target.
    void SetPosition(float x, float y);
    // The draw input: world matrix, opacity and mode may be changed before Draw.
    CLayerDrawInput& Input() { return m_input; }
    // Draws onto the renderer's current target.
    void Draw();

private:
    SurfacePtr m_page;  // keeps the page alive for the raw pointer in the input
    std::unique_ptr<ILayerPainter> m_painter;
    CLayerDrawInput m_input;
};

}  // namespace solvane
