// Surface layers made for a display tree.
#include "display/DisplayContext.h"

#include "display/SurfaceLayer.h"

namespace solvane {

LayerPtr CDisplayContext::CreateLayer() const {
    if (!renderer) return nullptr;
    return std::make_shared<CLayer>(renderer, input);
}

}  // namespace solvane
