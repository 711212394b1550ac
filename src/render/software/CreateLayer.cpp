// The software renderer's layers are the surface layers of the display tree.
#include "display/SurfaceLayer.h"
#include "render/software/SoftwareRenderer.h"

namespace solvane {

std::shared_ptr<ILayer> CGdiRenderer::CreateLayer() {
    return std::make_shared<CLayer>(shared_from_this());
}

}  // namespace solvane
