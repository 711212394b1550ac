// The software renderer: back buffer, render targets, screen capture and presentation.
#include "render/software/SoftwareRenderer.h"

#include <cstring>

#include "platform/Window.h"
#include "render/SurfaceOps.h"
#include "render/software/SoftwareLayer.h"

namespace solvane {

bool CGdiRenderer::Initialize(IWindow* window) {
    m_window = nullptr;
    m_target.reset();
    (void)Create(0, 0, BITS_32, 0);  // drops any old back buffer; fails by design on the empty size
    if (!window) return true;
    int w = window->GetClientWidth(), h = window->GetClientHeight();
    if ((w < 1 || h < 1) && window->IsMinimized()) {
        window->Restore();
        w = window->GetClientWidth();
        h = window->GetClientHeight();
    }
    if (w < 1 || h < 1) return true;
    if (Create(w, h, BITS_32, FLAG_RENDER_TARGET)) return true;
    m_window = window;
    return false;
}

void CGdiRenderer::EndScene() {
    uint8_t* pixels = GetLine(0);
    if (m_window && pixels)
        m_window->PresentPixels(pixels, CSurface::GetWidth(), CSurface::GetHeight(), GetPitch());
}

ISurface* CGdiRenderer::GetRenderTarget() {
    return m_target ? m_target.get() : static_cast<ISurface*>(this);
}

void CGdiRenderer::SetRenderTarget(const SurfacePtr& surface) {
    // Selecting the back buffer through a pointer to it must not make the renderer own itself.
    if (surface.get() == static_cast<ISurface*>(this))
        m_target.reset();
    else
        m_target = surface;
}

SurfacePtr CGdiRenderer::GetRenderTargetPtr() {
    if (m_target) return m_target;
    return SurfacePtr(weak_from_this().lock(), static_cast<ISurface*>(this));
}

void CGdiRenderer::CaptureScreen(ISurface& surface) {
    if (&surface == static_cast<ISurface*>(this)) return;
    const int w = CSurface::GetWidth(), h = CSurface::GetHeight();
    if (surface.Create(w, h, BITS_32, 0)) return;
    (void)CopyRect(surface, 0, 0, *this, 0, 0, w, h);
}

SurfacePtr CGdiRenderer::CreateSurface() {
    return std::make_shared<CSurface>(ISurface::BITS_32_ALPHA);
}

std::unique_ptr<ILayerPainter> CGdiRenderer::CreateLayerPainter() {
    return std::make_unique<CSoftwareLayer>(this);
}

}  // namespace solvane
