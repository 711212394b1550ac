// Whole-surface pixel helpers for surfaces in memory: bounded row copies, grey expansion, tiling
// and thumbnail scaling.
#pragma once

#include "base/Geometry.h"
#include "render/Surface.h"

namespace solvane {

// Copies a w x h block of raw pixels from `src` at (sx, sy) to `dst` at (dx, dy), clipped to both
// surfaces. True (nothing copied) when the two differ in bytes per pixel or either has no pixels.
[[nodiscard]] bool CopyRect(ISurface& dst, int dx, int dy, ISurface& src, int sx, int sy, int w, int h);

// (Re)creates `out` as a BITS_32 surface of the size of the BITS_8 surface `src`, with B = G = R = the
// grey value and the fourth byte 255. True when `src` is not a usable BITS_8 surface.
[[nodiscard]] bool ExpandGrey(ISurface& src, ISurface& out);

// Fills every row of `dst` by repeating the row of `src` at y modulo the source height from its
// start. Bytes are copied raw. True when the bytes per pixel differ or either has no pixels.
[[nodiscard]] bool TileSurface(ISurface& dst, ISurface& src);

// Scales `region` of the 4-byte surface `src` into `out`, (re)created as BITS_32 of width x height,
// bilinearly in 16.16 fixed point. A direction reduced below half is first halved (size rounded up)
// as often as needed, so that no pass drops source pixels. True on a bad size or source.
[[nodiscard]] bool ScaleThumbnail(ISurface& src, const TRect<int>& region, int width, int height,
                                  ISurface& out);

}  // namespace solvane
