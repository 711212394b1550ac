// How the software renderer draws a surface layer: the blend kernels on the current target, with
// the transformed copy cached between frames.
#pragma once

#include <memory>

#include "render/LayerPainter.h"
#include "render/software/LayerDraw.h"

namespace solvane {

class CSoftwareLayer : public ILayerPainter {
public:
    // The renderer outlives its painters: every layer that holds one also holds the renderer.
    explicit CSoftwareLayer(IGraphicsRenderer* renderer) : m_renderer(renderer) {}

    void Draw(const CLayerDrawInput& in) override { DrawLayerImage(*m_renderer, in, m_cache); }
    void Reset() override { m_cache.Reset(); }
    std::unique_ptr<ILayerPainter> Clone() const override {
        return std::make_unique<CSoftwareLayer>(m_renderer);
    }

private:
    IGraphicsRenderer* m_renderer = nullptr;
    CLayerDrawCache m_cache;
};

}  // namespace solvane
