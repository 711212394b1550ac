// What every object of one display tree shares: the renderer it draws with, the input it reads,
// the tween registry its tweens run in and the encoding its layer paths are written in. Each
// engine makes its own, so several can live side by side.
#pragma once

#include <memory>

#include "base/Multibyte.h"
#include "display/Layer.h"
#include "render/GraphicsRenderer.h"

namespace solvane {

class CInputBase;
class CTweenRegistry;

class CDisplayContext {
public:
    CDisplayContext() = default;
    CDisplayContext(RendererPtr renderer_, CInputBase* input_, CTweenRegistry* tweens_,
                    MULTIBYTE pathEncoding_ = MULTIBYTE::SHIFT_JIS)
        : renderer(std::move(renderer_)), input(input_), tweens(tweens_), pathEncoding(pathEncoding_) {}

    // A surface layer drawn with the renderer; null without a renderer.
    LayerPtr CreateLayer() const;

    RendererPtr renderer;
    CInputBase* input = nullptr;       // null: no pointer events or dragging
    CTweenRegistry* tweens = nullptr;  // null: tweens of layers are not run
    // Layer paths split at '.' only outside double-byte characters of this encoding.
    MULTIBYTE pathEncoding = MULTIBYTE::SHIFT_JIS;
};

using DisplayContextPtr = std::shared_ptr<const CDisplayContext>;

// The centre of the pixel under the pointer where world matrices place things: in the client area
// (the view's scale and bars included) for a renderer that draws through the view, on the logical
// screen for one that scales as it presents.
TPoint<float> PointerInDrawing(CInputBase& input, const IGraphicsRenderer* renderer);

}  // namespace solvane
