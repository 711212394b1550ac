// The interface through which everything on screen is drawn; the software renderer and the GPU
// renderer implement it.
#pragma once

#include <memory>
#include <string>

#include "render/LayerPainter.h"
#include "render/Surface.h"

namespace solvane {

class IWindow;

// Where a renderer that scales as it presents shows the logical screen in the client area: scaled
// by `scale` with its top-left corner at the offsets (negative when a side is cut). The bars
// beside a screen that fits with another ratio show `bar` (opaque black with the side picture
// tiled into it) with its top-left corner at each of `barX`/`barY`; without bars it is null.
// Everything else of the client area is black.
struct TPresentView {
    int logicalWidth = 0;
    int logicalHeight = 0;
    float scale = 1;
    float offsetX = 0;
    float offsetY = 0;
    SurfacePtr bar;
    int barX[2] = {0, 0};
    int barY[2] = {0, 0};
};

class IGraphicsRenderer {
public:
    // Draw modes: 0 blends the next layer onto the target; 1 makes the next layer replace the
    // target's pixels and is then set back to 0 by that layer.
    enum DRAW_MODE { DRAW_BLEND = 0, DRAW_REPLACE = 1 };

    virtual ~IGraphicsRenderer() = default;
    // Binds to the window's client area; true on failure.
    [[nodiscard]] virtual bool Initialize(IWindow* window) = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual void ClearScreen() = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Never null: the back buffer when no other target is set.
    virtual ISurface* GetRenderTarget() = 0;
    // Null selects the back buffer. The renderer keeps the surface alive while it is the target.
    virtual void SetRenderTarget(const SurfacePtr& surface) = 0;
    virtual SurfacePtr GetRenderTargetPtr() = 0;
    // Recreates `surface` at back-buffer size as BITS_32 and copies the back buffer into it.
    virtual void CaptureScreen(ISurface& surface) = 0;
    virtual int GetDrawMode() const = 0;
    virtual void SetDrawMode(int mode) = 0;
    virtual std::string GetEffectSource() const = 0;
    virtual bool SetEffectSource(const std::string& source) = 0;
    // The part of a surface layer that draws with this renderer.
    virtual std::unique_ptr<ILayerPainter> CreateLayerPainter() = 0;
    // After the window's client size changed: a back buffer of the client's size, whose pixels
    // are undefined until drawn. True when the renderer does not follow the client size (or
    // cannot this time); its old buffer then stays.
    [[nodiscard]] virtual bool Resize() { return true; }
    // True for a renderer whose back buffer keeps the logical screen's size, drawn without a view,
    // and which fits it into the client area as it presents. The others draw through the view
    // into a back buffer of the client's size.
    virtual bool ScalesWhenPresenting() const { return false; }
    // For a renderer that scales when presenting: the view of the next presents, its back buffer
    // made of the logical size (pixels undefined until drawn) when it had another, and the whole
    // client area shown at the next present.
    virtual void SetPresentView(const TPresentView& view) { (void)view; }
    virtual SurfacePtr CreateSurface() = 0;
};

using RendererPtr = std::shared_ptr<IGraphicsRenderer>;

}  // namespace solvane
