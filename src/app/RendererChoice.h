// The one place that knows the renderers: OpenGL where asked for and a context can be had, the
// software renderer otherwise.
#pragma once

#include <string>

#include "render/GraphicsRenderer.h"
#include "stage/Stage.h"

namespace solvane {

class IWindow;

class CRendererChoice {
public:
    RendererPtr renderer;  // bound to the window; null when none could be
    bool software = false;
    // "software", or "OpenGL (renderer, version)".
    std::string name;
    // Why OpenGL was not used when it was tried ("" otherwise).
    std::string gpuFailure;
};

// Tries OpenGL when `options.tryGpu` is set and software is not forced, then software. True when
// no renderer can bind to the window.
[[nodiscard]] bool CreateRenderer(IWindow* window, const CStage::COptions& options, CRendererChoice& choice);

}  // namespace solvane
