// Surface layers made for a display tree.
#include "display/DisplayContext.h"

#include "display/SurfaceLayer.h"
#include "input/InputBase.h"

namespace solvane {

LayerPtr CDisplayContext::CreateLayer() const {
    if (!renderer) return nullptr;
    return std::make_shared<CLayer>(renderer, input);
}

TPoint<float> PointerInDrawing(CInputBase& input, const IGraphicsRenderer* renderer) {
    const CInputBase::CMousePoint p = input.getMousePoint();
    const float scale = input.getScale();  // logical pixels per window pixel
    if (renderer && renderer->ScalesWhenPresenting()) return {p.x + 0.5f * scale, p.y + 0.5f * scale};
    return {p.x / scale + input.getOffsetX() + 0.5f, p.y / scale + input.getOffsetY() + 0.5f};
}

}  // namespace solvane
