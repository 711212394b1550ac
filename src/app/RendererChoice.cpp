// Renderer creation with the fallback every window relies on.
#include "app/RendererChoice.h"

#include <memory>

#include "render/opengl/GpuRenderer.h"
#include "render/software/SoftwareRenderer.h"

namespace solvane {

bool CreateRenderer(IWindow* window, const CStage::COptions& options, CRendererChoice& choice) {
    choice = CRendererChoice();
    if (options.tryGpu && !options.forceSoftware) {
        auto gpu = std::make_shared<CGpuRenderer>(options.gpuVideoDriver);
        if (!gpu->Initialize(window)) {
            choice.renderer = gpu;
            choice.name = gpu->Describe();
            return false;
        }
        choice.gpuFailure = gpu->GetError();
    }
    auto software = std::make_shared<CGdiRenderer>();
    if (software->Initialize(window)) return true;
    choice.renderer = software;
    choice.software = true;
    choice.name = "software";
    return false;
}

}  // namespace solvane
