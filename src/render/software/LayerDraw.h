// How a surface layer puts its image on the renderer's current target in software: the cached
// transformed copy, the rule mask, clipping to the target, draw mode 1 and the blend kernels.
#pragma once

#include <cstdint>

#include "display/Geometry.h"
#include "render/GraphicsRenderer.h"
#include "render/Surface.h"

namespace solvane {

// What one surface layer draws this frame.
class CLayerDrawInput {
public:
    ISurface* image = nullptr;  // null draws nothing
    ISurface* mask = nullptr;   // the layer's 8-bit mask or rule image, may be null
    CMatrix2D world;            // the layer's world matrix
    float opacity = 1.0f;       // accumulated, 0..1
    int mode = 0;               // blend mode 0..4
    uint32_t colorKey = 0;      // mode 3: source pixels whose B, G, R equal this are skipped
    TRect<float> clip;          // source region; width or height 0 means the whole image
    int ruleVague = -1;         // < 0: the mask is used as it is; else a rule mask is built
    int rulePosition = 0;
    float xScale = 1.0f;  // the layer's own scales: <= 0 builds nothing
    float yScale = 1.0f;
    bool changed = false;  // the appearance changed since the last draw (dirty bit 2)
};

// Kept by the layer between frames; reset when the image changes.
class CLayerDrawCache {
public:
    SurfacePtr copy;   // the transformed copy; null when the image is drawn directly
    TRect<int> dest;   // where the copy (or image) lands, in target pixels
    CMatrix2D matrix;  // the world matrix of the last build
    bool built = false;
    bool clamped = false;  // the copy was limited to the target: rebuild next time
    SurfacePtr ruleMask;   // the rule mask built from the mask image, rebuilt every draw
    SurfacePtr grey;       // a BITS_8 image expanded to opaque grey, rebuilt when the layer changed

    void Reset() { *this = CLayerDrawCache(); }
};

// Draws the layer's image onto renderer.GetRenderTarget(), honouring and then clearing draw mode 1.
// The mask level of each rule value: values at or below position - vague show the layer, those at
// or above position + vague hide it, with a linear ramp between.
void RuleLevels(int position, int vague, uint8_t level[256]);

void DrawLayerImage(IGraphicsRenderer& renderer, const CLayerDrawInput& in, CLayerDrawCache& cache);

}  // namespace solvane
