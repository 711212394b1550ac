// Blend kernels for pixels in memory (the software renderer, pixel editing, targets read back by
// the GPU): one straight loop per target format, blend mode, source kind and full or partial
// opacity, as a scalar reference and a vectorised path that agree bit for bit.
#pragma once

#include <cstdint>

#include "render/Surface.h"

namespace solvane {

// Blend modes as stored by SetLayerMode.
enum BLEND_MODE {
    BLEND_NORMAL = 0,
    BLEND_ADD = 1,
    BLEND_MULTIPLY = 2,
    BLEND_COLOR_KEY = 3,
    BLEND_SCREEN = 4
};

// Blends a w x h block of `source` at (sx, sy) onto `target` at (dx, dy). The block is normally
// clipped by the caller already; it is clipped again to both surfaces so that nothing outside them
// is touched. Both surfaces must have 4 bytes per pixel and the target must be BITS_32 or
// BITS_32_ALPHA, else nothing is drawn; so does a mode outside 0..4. `alpha` is the layer opacity
// byte (clamped to 0..255), `colorKey` the B, G, R value that mode 3 skips.
void BlendRect(ISurface& target, int dx, int dy, ISurface& source, int sx, int sy, int w, int h, int mode,
               int alpha, uint32_t colorKey, bool sourceHasAlpha);

// The same blend through plain per-pixel code written straight from the formulas; the tests hold
// the fast path to it.
void BlendRectReference(ISurface& target, int dx, int dy, ISurface& source, int sx, int sy, int w, int h,
                        int mode, int alpha, uint32_t colorKey, bool sourceHasAlpha);

// The vector kernels BlendRect uses for 32-bit targets. AUTO takes the widest set the processor
// runs (AVX2 where present, else SSE2); the others pin one set so that tests and benchmarks can
// hold each to the reference.
enum class BlendKernels { AUTO, SSE2, AVX2 };

// Selects the kernel set for all later BlendRect calls. Returns false and changes nothing when the
// processor cannot run the set asked for.
bool SetBlendKernels(BlendKernels kernels);

}  // namespace solvane
