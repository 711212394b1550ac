// How a surface layer puts its image on the renderer's current target in software: the cached
// transformed copy, the rule mask, clipping to the target, draw mode 1 and the blend kernels.
#pragma once

#include <cstdint>

#include "base/Geometry.h"
#include "render/GraphicsRenderer.h"
#include "render/LayerPainter.h"
#include "render/Surface.h"

namespace solvane {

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

// The target pixels a layer may cover and where each samples its image. The pixels are `dest`:
// the bounding box of the transformed corner pixel centres, limited to the target. Pixel
// (dest.left + i, dest.top + j) samples the image at (u0 + i * duX + j * duY, v0 + i * dvX +
// j * dvY), in 16.16 fixed point with texel centres on whole numbers and the clip origin added.
// Every renderer steps through the image the same way, so that both filter to the same bytes.
class CSampleGrid {
public:
    TRect<int> dest;
    int64_t u0 = 0, v0 = 0;
    int64_t duX = 0, dvX = 0, duY = 0, dvY = 0;
};

// The bounding box of the corner pixel centres of an rw x rh region under `world`, in target
// pixels. True when the matrix makes it meaningless (not finite).
[[nodiscard]] bool LayerBounds(const CMatrix2D& world, int rw, int rh, TRect<int>& bounds);

// The grid for a region whose top-left image pixel is (ox, oy) and whose bounds are `bounds`, on
// a target of targetWidth x targetHeight. True when there is nothing to sample: the region misses
// the target, the matrix is flat, or positions go beyond any sensible range.
[[nodiscard]] bool PlanSampleGrid(const CMatrix2D& world, const TRect<int>& bounds, int ox, int oy,
                                  int targetWidth, int targetHeight, CSampleGrid& grid);

// Draws the layer's image onto renderer.GetRenderTarget(), honouring and then clearing draw mode 1.
// The mask level of each rule value: values at or below position - vague show the layer, those at
// or above position + vague hide it, with a linear ramp between.
void RuleLevels(int position, int vague, uint8_t level[256]);

void DrawLayerImage(IGraphicsRenderer& renderer, const CLayerDrawInput& in, CLayerDrawCache& cache);

}  // namespace solvane
