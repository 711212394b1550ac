// A renderer for tests of the layer tree and the surface cache: it makes surfaces and draws
// nothing. `make` decides what CreateSurface hands out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "render/GraphicsRenderer.h"
#include "render/Surface.h"

namespace solvane::test {

class CSurfaceOnlyRenderer : public IGraphicsRenderer {
public:
    std::function<SurfacePtr()> make = [] { return std::make_shared<CSurface>(ISurface::BITS_32_ALPHA); };

    bool Initialize(IWindow*) override { return false; }
    void BeginScene() override {}
    void EndScene() override {}
    void ClearScreen() override {}
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    ISurface* GetRenderTarget() override { return &m_backBuffer; }
    void SetRenderTarget(const SurfacePtr&) override {}
    SurfacePtr GetRenderTargetPtr() override { return nullptr; }
    void CaptureScreen(ISurface&) override {}
    int GetDrawMode() const override { return 0; }
    void SetDrawMode(int) override {}
    std::string GetEffectSource() const override { return {}; }
    bool SetEffectSource(const std::string&) override { return true; }
    std::unique_ptr<ILayerPainter> CreateLayerPainter() override { return nullptr; }
    SurfacePtr CreateSurface() override { return make(); }

private:
    CSurface m_backBuffer;
};

}  // namespace solvane::test
