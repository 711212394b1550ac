// The software renderer: a 32-bit back buffer of the logical screen's size in memory that layers
// are blended into, scaled into the window's frame once per frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/GraphicsRenderer.h"
#include "render/Surface.h"
#include "render/software/ScaledPresent.h"

namespace solvane {

class IWindow;

// The back buffer is the renderer's own surface (BITS_32). It is owned through a shared pointer,
// because the layers drawn with it keep a shared reference to it.
class CGdiRenderer : public CSurface,
                     public IGraphicsRenderer,
                     public std::enable_shared_from_this<CGdiRenderer> {
public:
    CGdiRenderer() : CSurface(BITS_32) {}
    ~CGdiRenderer() override = default;

    // Takes the window's client size until a view gives the logical one; a minimised window is
    // restored first. True when the client area stays empty or too large: the renderer then has
    // no back buffer and draws nothing.
    [[nodiscard]] bool Initialize(IWindow* window) override;
    void BeginScene() override {}
    void EndScene() override;
    void ClearScreen() override { Clear(); }
    int GetWidth() const override { return CSurface::GetWidth(); }
    int GetHeight() const override { return CSurface::GetHeight(); }
    ISurface* GetRenderTarget() override;
    void SetRenderTarget(const SurfacePtr& surface) override;
    SurfacePtr GetRenderTargetPtr() override;
    void CaptureScreen(ISurface& surface) override;
    int GetDrawMode() const override { return m_drawMode; }
    void SetDrawMode(int mode) override { m_drawMode = mode; }
    std::string GetEffectSource() const override { return {}; }
    // There are no effects in software; the text is ignored.
    bool SetEffectSource(const std::string&) override { return true; }
    std::unique_ptr<ILayerPainter> CreateLayerPainter() override;
    SurfacePtr CreateSurface() override;
    bool ScalesWhenPresenting() const override { return true; }
    void SetPresentView(const TPresentView& view) override;

private:
    IWindow* m_window = nullptr;
    CScaledPresent m_present;
    std::vector<TFrameRows> m_presentedRows;
    SurfacePtr m_target;  // null: the back buffer
    int m_drawMode = DRAW_BLEND;
};

}  // namespace solvane
