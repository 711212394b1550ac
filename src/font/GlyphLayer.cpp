// A glyph image as a layer painter and its draw input.
#include "font/GlyphLayer.h"

namespace solvane {

CGlyphLayer::CGlyphLayer(IGraphicsRenderer& renderer, const CFontRenderer::CClippedSurface& glyph, int mode)
    : m_page(glyph.page) {
    if (!m_page) return;
    m_painter = renderer.CreateLayerPainter();
    m_input.image = m_page.get();
    m_input.clip = glyph.region;
    m_input.mode = mode;
    m_input.changed = true;
}

void CGlyphLayer::SetPosition(float x, float y) {
    m_input.world = CMatrix2D(1, 0, x, 0, 1, y);
    m_input.changed = true;
}

void CGlyphLayer::Draw() {
    if (!m_painter || !m_input.image) return;
    m_painter->Draw(m_input);
    m_input.changed = false;
}

}  // namespace solvane
