// How a surface layer's image reaches the renderer's current target. The layer (in the display
// tree) keeps its properties; each renderer supplies a painter that turns one frame's properties
// into pixels and keeps whatever it caches between frames.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Geometry.h"
#include "render/Surface.h"

namespace solvane {

// Blend modes of a layer, as scripts number them.
enum LAYER_MODE { MODE_NORMAL = 0, MODE_ADD = 1, MODE_MULTIPLY = 2, MODE_COLORKEY = 3, MODE_SCREEN = 4 };

// What one surface layer draws this frame.
class CLayerDrawInput {
public:
    ISurface* image = nullptr;  // null draws nothing
    ISurface* mask = nullptr;   // the layer's 8-bit mask or rule image, may be null
    CMatrix2D world;            // the layer's world matrix
    float opacity = 1.0f;       // accumulated, 0..1
    int mode = MODE_NORMAL;     // blend mode 0..4
    uint32_t colorKey = 0;      // MODE_COLORKEY: source pixels whose B, G, R equal this are skipped
    TRect<float> clip;          // source region; width or height 0 means the whole image
    int ruleVague = -1;         // < 0: the mask is used as it is; else a rule mask is built
    int rulePosition = 0;
    float xScale = 1.0f;  // the layer's own scales: <= 0 builds nothing
    float yScale = 1.0f;
    bool changed = false;  // the appearance changed since the last draw
};

class ILayerPainter {
public:
    virtual ~ILayerPainter() = default;
    // Draws onto the renderer's current target, honouring and then clearing draw mode 1.
    virtual void Draw(const CLayerDrawInput& in) = 0;
    // The layer's image changed: whatever was built from the old one goes.
    virtual void Reset() = 0;
    // A painter of the same renderer for a copy of the layer; it shares no cached pixels.
    virtual std::unique_ptr<ILayerPainter> Clone() const = 0;
};

}  // namespace solvane
