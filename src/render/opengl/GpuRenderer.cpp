// The GPU renderer: context and back buffer, render targets, clearing, presenting and read-back.
#include "render/opengl/GpuRenderer.h"

#include <cstring>
#include <vector>

#include "platform/ForeignAllocations.h"
#include "platform/Window.h"
#include "render/opengl/GpuLayer.h"

namespace solvane {

namespace {

// The window's client size; a minimised window is restored first, since it has none. False when
// there is no client area.
bool ReadClientSize(IWindow& window, int& w, int& h) {
    w = window.GetClientWidth();
    h = window.GetClientHeight();
    if ((w < 1 || h < 1) && window.IsMinimized()) {
        window.Restore();
        w = window.GetClientWidth();
        h = window.GetClientHeight();
    }
    return w >= 1 && h >= 1;
}

}  // namespace

CGpuRenderer::~CGpuRenderer() {
    m_target.reset();
    m_backBuffer.reset();
    m_effect.reset();
}

bool CGpuRenderer::Initialize(IWindow* window) {
    m_window = nullptr;
    m_target.reset();
    m_backBuffer.reset();
    m_effect.reset();
    m_device.reset();
    m_width = m_height = 0;
    m_error.clear();
    if (!window) {
        m_error = "no window";
        return true;
    }
    int w = 0, h = 0;
    if (!ReadClientSize(*window, w, h)) {
        m_error = "the window has no client area";
        return true;
    }
    // A window on screen gets the context itself; a headless one has none to offer.
    m_device = CGlDevice::Create(m_videoDriver, m_error, window->GetGlWindow(), m_rendererCheck);
    if (!m_device) return true;
    m_device->SetWindowSize(w, h);
    auto back = std::make_shared<CGpuSurface>(m_device);
    if (back->Create(w, h, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET)) {
        m_error = "no back buffer of " + std::to_string(w) + "x" + std::to_string(h) + " pixels";
        m_device.reset();
        return true;
    }
    m_backBuffer = std::move(back);
    m_width = w;
    m_height = h;
    m_window = window;
    // An effect that does not compile leaves the renderer working without one.
    m_effect = std::make_shared<CGpuEffect>(m_device);
    (void)SetEffectSource(m_effectSource);
    return false;
}

bool CGpuRenderer::SetEffectSource(const std::string& source) {
    m_effectSource = source;
    if (!m_effect) return true;
    // The built-in text is known to compile: its passes wait until they are drawn with.
    if (source == CGpuEffect::BuiltInSource()) {
        m_effect->Defer(source);
        return false;
    }
    std::string error;
    if (m_effect->Compile(source, error)) {
        m_effectSource.clear();
        if (!error.empty()) m_device->Report("the effect is not used: " + error);
        return true;
    }
    return false;
}

std::string CGpuRenderer::GetEffectSource() const {
    return m_effect ? m_effect->Source() : m_effectSource;
}

bool CGpuRenderer::Resize() {
    int w = 0, h = 0;
    if (!m_device || !m_window || !ReadClientSize(*m_window, w, h)) return true;
    if (w == m_width && h == m_height) return false;
    m_device->SetWindowSize(w, h);
    auto back = std::make_shared<CGpuSurface>(m_device);
    if (back->Create(w, h, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET)) return true;
    m_backBuffer = std::move(back);
    m_width = w;
    m_height = h;
    BindTarget();
    return false;
}

std::string CGpuRenderer::Describe() const {
    if (!m_device) return "OpenGL (not initialised)";
    return "OpenGL (" + m_device->RendererName() + ", " + m_device->VersionName() + ")";
}

void CGpuRenderer::BeginScene() {
    if (m_device) BindTarget();
}

void CGpuRenderer::EndScene() {
    if (!m_device || !m_backBuffer) return;
    // Whether shown or kept for captures, the frame is complete once the scene ends.
    m_device->FlushQuads();
    // Off screen there is nothing to show; the frame stays in the back buffer for captures.
    if (m_device->ShowsFrames()) m_device->Present(m_backBuffer->Framebuffer(), m_width, m_height);
}

void CGpuRenderer::ClearScreen() {
    if (!m_device || !m_backBuffer) return;
    m_device->FlushQuads();
    m_device->MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, m_backBuffer->Framebuffer());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    BindTarget();
}

ISurface* CGpuRenderer::GetRenderTarget() {
    return m_target ? m_target.get() : static_cast<ISurface*>(m_backBuffer.get());
}

void CGpuRenderer::SetRenderTarget(const SurfacePtr& surface) {
    if (surface.get() == static_cast<ISurface*>(m_backBuffer.get()))
        m_target.reset();
    else
        m_target = surface;
}

SurfacePtr CGpuRenderer::GetRenderTargetPtr() {
    if (m_target) return m_target;
    return m_backBuffer;
}

CGpuSurface* CGpuRenderer::GetGpuTarget() {
    auto* s = dynamic_cast<CGpuSurface*>(GetRenderTarget());
    return s && s->IsRenderTarget() ? s : nullptr;
}

void CGpuRenderer::BindTarget() {
    CGpuSurface* target = GetGpuTarget();
    if (!m_device || !target) return;
    m_device->MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
    glViewport(0, 0, target->GetWidth(), target->GetHeight());
}

void CGpuRenderer::CaptureScreen(ISurface& surface) {
    if (&surface == static_cast<ISurface*>(m_backBuffer.get())) return;
    if (!m_device || !m_backBuffer) {
        (void)surface.Create(0, 0, ISurface::BITS_32, 0);
        return;
    }
    const int w = m_width, h = m_height;
    if (surface.Create(w, h, ISurface::BITS_32, 0)) return;
    m_device->FlushQuads();
    m_device->MakeCurrent();
    // Every framebuffer here keeps the picture's top row first, so rows come back in memory order;
    // GL_BGRA gives the bytes in the order of a 32-bit surface.
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backBuffer->Framebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    {
        CForeignAllocations driver;
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    const bool failed = m_device->CheckError("reading the frame back");
    BindTarget();
    if (failed) {
        (void)surface.Create(0, 0, ISurface::BITS_32, 0);  // no picture rather than a wrong one
        return;
    }
    surface.Lock();
    for (int y = 0; y < h; ++y) {
        uint8_t* line = surface.GetLine(y);
        if (line) std::memcpy(line, &pixels[size_t(y) * size_t(w) * 4], size_t(w) * 4);
    }
    surface.Unlock();
}

SurfacePtr CGpuRenderer::CreateSurface() {
    return std::make_shared<CGpuSurface>(m_device, m_effect);
}

std::unique_ptr<ILayerPainter> CGpuRenderer::CreateLayerPainter() {
    return std::make_unique<CGpuLayer>(this);
}

}  // namespace solvane
