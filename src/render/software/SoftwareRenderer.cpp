// The software renderer: back buffer, render targets, screen capture and the scaled present.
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
    TPresentView view;
    view.logicalWidth = w;
    view.logicalHeight = h;
    m_present.SetView(view);
    return false;
}

void CGdiRenderer::SetPresentView(const TPresentView& view) {
    const int w = view.logicalWidth, h = view.logicalHeight;
    // Without the memory for it there is no back buffer, and nothing is drawn.
    if (m_window && w > 0 && h > 0 && (w != CSurface::GetWidth() || h != CSurface::GetHeight()))
        (void)Create(w, h, BITS_32, FLAG_RENDER_TARGET);
    m_present.SetView(view);
}

void CGdiRenderer::EndScene() {
    if (!m_window || !GetLine(0)) return;
    TWindowFrame frame;
    if (m_window->LockFrame(frame)) return;
    m_present.Present(*this, frame, m_presentedRows);
    m_window->PresentFrame(m_presentedRows.data(), int(m_presentedRows.size()));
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
