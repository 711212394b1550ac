// Draws one surface layer in software: the rule mask, the cached transformed copy, clipping to the
// target, draw mode 1 and the blend.
#include "render/software/LayerDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/Blend.h"
#include "render/SurfaceOps.h"

namespace solvane {

namespace {

// Coordinates beyond this are far off any surface; limiting them keeps every sum within int.
constexpr double COORD_LIMIT = 1 << 24;

// A surface is drawn with only when it has a positive size, its bytes per pixel agree with its
// pixel kind, and row 0 can be had; GetLine is not const, hence the const_cast for this probe.
bool Usable(const ISurface* s) {
    return s && s->GetWidth() > 0 && s->GetHeight() > 0 &&
           ISurface::BytesPerPixel(s->GetPixelBits()) == s->GetBytesPerPixel() &&
           const_cast<ISurface*>(s)->GetLine(0) != nullptr;
}

// Rounds toward negative infinity, so that a layer at -0.5 starts at pixel -1 and not at 0.
int FloorToInt(double v) {
    // Non-finite input gives 0, and clamping to ±2^24 before the conversion keeps the int in
    // range; e.g. -0.5 floors to -1.
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::floor(v), -COORD_LIMIT, COORD_LIMIT));
}

// The opacity byte: round to nearest, clamped; NaN draws nothing visible.
int OpacityByte(float opacity) {
    // Worked: 0.5 gives 128.0, byte 128; 1.0 gives 255.5, byte 255; anything from about 1.002 up
    // reaches 256 and clamps to 255. A negative or NaN value fails the test below and gives 0.
    const float scaled = opacity * 255.0f + 0.5f;
    if (!(scaled >= 0.0f)) return 0;
    return scaled >= 256.0f ? 255 : int(std::floor(scaled));
}

// Rebuilds the rule mask: every grey level of the rule image maps to a coverage through a table
// made from the threshold position and the vague width.
[[nodiscard]] bool BuildRuleMask(IGraphicsRenderer& renderer, ISurface& rule, int vague, int position,
                                 CLayerDrawCache& cache) {
    const int w = rule.GetWidth(), h = rule.GetHeight();
    ISurface* m = cache.ruleMask.get();
    // The cached mask is reused only while it is still usable and has the rule's size; otherwise
    // it is dropped first, so a failed Create leaves no mask behind.
    if (!Usable(m) || m->GetWidth() != w || m->GetHeight() != h) {
        cache.ruleMask.reset();
        SurfacePtr s = renderer.CreateSurface();
        if (!s || s->Create(w, h, ISurface::BITS_8, 0)) return true;
        cache.ruleMask = s;
        m = s.get();
    }
    uint8_t level[256];
    RuleLevels(position, vague, level);
    // The mask may keep one byte per pixel or four; with four, only the alpha byte (offset 3)
    // takes the coverage. The rule itself is read one byte per pixel.
    const int bpp = m->GetBytesPerPixel();
    rule.Lock();
    m->Lock();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rule.GetLine(y);
        uint8_t* d = m->GetLine(y);
        // The first row that cannot be had ends the pass; the rows after it keep their old
        // coverage and the build still counts as done.
        if (!s || !d) break;
        if (bpp == 1) {
            for (int x = 0; x < w; ++x)
                d[x] = level[s[x]];
        } else {
            for (int x = 0; x < w; ++x)
                d[size_t(x) * 4 + 3] = level[s[x]];
        }
    }
    m->Unlock();
    rule.Unlock();
    return false;
}

// The readable part of the image, inclusive edges in image pixels.
struct CArea {
    int left, top, right, bottom;
    bool Has(int64_t x, int64_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Fills `copy` (placed at grid.dest) with the image sampled along the grid. True when the image's
// rows cannot be read.
[[nodiscard]] bool SampleCopy(ISurface& image, ISurface* mask, const CArea& area, const CSampleGrid& grid,
                              bool bilinear, ISurface& copy) {
    const TRect<int>& dest = grid.dest;
    const int64_t rowU = grid.u0, rowV = grid.v0;
    const int64_t duX = grid.duX, dvX = grid.dvX, duY = grid.duY, dvY = grid.dvY;

    // A BITS_32 source's fourth byte is not alpha, so the copy forces it to 255.
    const bool opaqueSource = image.GetPixelBits() == ISurface::BITS_32;
    const int ih = image.GetHeight();
    // Row pointers are gathered once under the locks and may be null; every use below checks them.
    std::vector<const uint8_t*> lines(static_cast<size_t>(ih)), maskLines(mask ? static_cast<size_t>(ih) : 0);
    image.Lock();
    if (mask) mask->Lock();
    copy.Lock();
    for (int y = 0; y < ih; ++y) {
        lines[size_t(y)] = image.GetLine(y);
        if (mask) maskLines[size_t(y)] = mask->GetLine(y);
    }
    // An untransformed layer with a mask (every rule-transition frame) moves one whole source
    // pixel per destination pixel along a row: each row is one run of pixels, copied at once and
    // then masked, which gives the same bytes as the sampling loop below at a fraction of its cost.
    if (!bilinear && duX == 65536 && dvX == 0) {
        // In 16.16 fixed point, duX = 65536 and dvX = 0 means one whole source pixel per output
        // pixel along a row; adding 0x8000 before the shift rounds to the nearest pixel.
        for (int y = 0; y < dest.height; ++y) {
            uint8_t* out = copy.GetLine(y);
            if (!out) break;
            const int64_t nvRow = (rowV + y * dvY + 0x8000) >> 16;
            const int64_t first = (rowU + y * duY + 0x8000) >> 16;  // the source column of x = 0
            const uint8_t* row = nvRow >= area.top && nvRow <= area.bottom ? lines[size_t(nvRow)] : nullptr;
            // x0 and x1 bound the output columns whose source column lies within the readable
            // area. Worked: area left 0, right 99, first = -10, width 50 gives x0 = 10, x1 = 50,
            // so columns 0–9 are cleared and 10–49 take source columns 0–39.
            const int64_t x0 = row ? std::clamp<int64_t>(area.left - first, 0, dest.width) : dest.width;
            const int64_t x1 = row ? std::clamp<int64_t>(area.right + 1 - first, x0, dest.width) : dest.width;
            std::memset(out, 0, size_t(x0) * 4);
            std::memset(out + size_t(x1) * 4, 0, size_t(dest.width - x1) * 4);
            if (x1 == x0) continue;
            uint8_t* o = out + size_t(x0) * 4;
            const int n = int(x1 - x0);
            std::memcpy(o, row + size_t(first + x0) * 4, size_t(n) * 4);
            if (opaqueSource)
                for (int i = 0; i < n; ++i)
                    o[size_t(i) * 4 + 3] = 255;
            if (!mask) continue;
            const uint8_t* mrow = maskLines[size_t(nvRow)];
            // A mask row that cannot be had makes the whole run transparent.
            if (!mrow) {
                for (int i = 0; i < n; ++i)
                    o[size_t(i) * 4 + 3] = 0;
                continue;
            }
            mrow += first + x0;
            // The alpha times (mask + 1) >> 8 keeps alpha at mask 255 and clears it at mask 0;
            // e.g. 255 under 128 gives 128.
            for (int i = 0; i < n; ++i)
                o[size_t(i) * 4 + 3] = uint8_t((o[size_t(i) * 4 + 3] * (mrow[i] + 1)) >> 8);
        }
        copy.Unlock();
        if (mask) mask->Unlock();
        image.Unlock();
        return false;
    }

    bool failed = false;
    for (int y = 0; y < dest.height && !failed; ++y) {
        uint8_t* out = copy.GetLine(y);
        if (!out) break;
        int64_t u = rowU + y * duY, v = rowV + y * dvY;
        // u and v step by duX and dvX across a row; each row starts from the origin moved by y
        // times duY and dvY.
        for (int x = 0; x < dest.width; ++x, u += duX, v += dvX) {
            uint8_t* o = out + size_t(x) * 4;
            const int64_t iu = u >> 16, iv = v >> 16;
            // The strict < on the right and bottom keeps the neighbours iu + 1 and iv + 1 inside
            // the area; a sample at the area's edge falls through to nearest.
            if (bilinear && iu >= area.left && iv >= area.top && iu < area.right && iv < area.bottom) {
                // fx and fy are the top 8 bits of the fractions. Worked: fx = fy = 0 gives weights
                // 256, 1, 1, 1, and since p·1 >> 8 is 0 the sum is exactly p00. The weights can
                // add up to more than 256, hence the clamp to 255.
                const int fx = int((u >> 8) & 0xFF), fy = int((v >> 8) & 0xFF);
                const int w00 = (((256 - fy) * (255 - fx)) >> 8) + 1;
                const int w10 = (((256 - fy) * fx) >> 8) + 1;
                const int w01 = (((fy + 1) * (255 - fx)) >> 8) + 1;
                const int w11 = ((fx * (fy + 1)) >> 8) + 1;
                const uint8_t* r0 = lines[size_t(iv)];
                const uint8_t* r1 = lines[size_t(iv + 1)];
                // A missing row fails the whole copy, and BuildCopy then drops the cached copy.
                if (!r0 || !r1) {
                    failed = true;
                    break;
                }
                const uint8_t* p00 = r0 + iu * 4;
                const uint8_t* p10 = p00 + 4;
                const uint8_t* p01 = r1 + iu * 4;
                const uint8_t* p11 = p01 + 4;
                for (int c = 0; c < 4; ++c) {
                    const int sum = ((p00[c] * w00) >> 8) + ((p10[c] * w10) >> 8) + ((p01[c] * w01) >> 8) +
                                    ((p11[c] * w11) >> 8);
                    o[c] = uint8_t(std::min(sum, 255));
                }
                if (opaqueSource) o[3] = 255;
                if (mask) {
                    const uint8_t* m0 = maskLines[size_t(iv)];
                    const uint8_t* m1 = maskLines[size_t(iv + 1)];
                    if (!m0 || !m1) {
                        failed = true;
                        break;
                    }
                    const int mv = std::min(((m0[iu] * w00) >> 8) + ((m0[iu + 1] * w10) >> 8) +
                                                ((m1[iu] * w01) >> 8) + ((m1[iu + 1] * w11) >> 8),
                                            255);
                    o[3] = uint8_t((o[3] * (mv + 1)) >> 8);
                }
                continue;
            }
            // Nearest: the pixel that holds the sample point; outside the readable area, transparent.
            const int64_t nu = (u + 0x8000) >> 16, nv = (v + 0x8000) >> 16;
            // Samples outside the readable area, such as the corners of a turned image, come out
            // fully transparent.
            const uint8_t* row = area.Has(nu, nv) ? lines[size_t(nv)] : nullptr;
            if (!row) {
                std::memset(o, 0, 4);
                continue;
            }
            std::memcpy(o, row + nu * 4, 4);
            if (opaqueSource) o[3] = 255;
            if (mask) {
                const uint8_t* mrow = maskLines[size_t(nv)];
                o[3] = mrow ? uint8_t((o[3] * (mrow[nu] + 1)) >> 8) : 0;
            }
        }
    }
    copy.Unlock();
    if (mask) mask->Unlock();
    image.Unlock();
    return failed;
}

// Builds the layer's source for the kernels and where it lands. True when nothing can be drawn;
// the cache is then left unbuilt, so the next draw tries again.
[[nodiscard]] bool BuildCopy(IGraphicsRenderer& renderer, ISurface& target, ISurface& image, ISurface* mask,
                             const CLayerDrawInput& in, CLayerDrawCache& cache) {
    // Cleared first, so every early return leaves the cache unbuilt and the next draw tries again.
    cache.built = false;
    cache.clamped = false;
    const int iw = image.GetWidth(), ih = image.GetHeight();
    // A clip of zero width or height means the whole image; a clip reads only its part, starting
    // at image pixel (ox, oy).
    const bool clipping = in.clip.width != 0 && in.clip.height != 0;
    int ox = 0, oy = 0, rw = iw, rh = ih;
    if (clipping) {
        ox = FloorToInt(in.clip.left);
        oy = FloorToInt(in.clip.top);
        rw = FloorToInt(in.clip.width);
        rh = FloorToInt(in.clip.height);
        if (rw < 1 || rh < 1) return true;
    }
    TRect<int> readable;
    if (!TRect<int>::FromSize(ox, oy, rw, rh).Intersect(TRect<int>::FromSize(0, 0, iw, ih), readable))
        return true;

    const CMatrix2D& m = in.world;
    TRect<int> dest;
    // The bounds come from the clipped size, so a clip moves what is read, not where the layer's
    // origin lands.
    if (LayerBounds(m, rw, rh, dest)) return true;

    const bool identity = m.IsIdentityLinear();
    // An unturned, unscaled, unclipped and unmasked layer needs no copy: the image itself is drawn
    // at dest.
    if (identity && !clipping && !mask) {
        cache.copy.reset();
        cache.dest = dest;
        cache.matrix = m;
        cache.built = true;
        return false;
    }

    CSampleGrid grid;
    // The grid covers only the part of dest on the target, so the copy is never larger than the
    // target.
    if (PlanSampleGrid(m, dest, ox, oy, target.GetWidth(), target.GetHeight(), grid)) return true;
    const TRect<int>& limited = grid.dest;

    // An opaque image turned or scaled gets an alpha channel, so that the corners outside it stay
    // transparent instead of black.
    const int bits = image.GetPixelBits() == ISurface::BITS_32 && identity && !mask ? ISurface::BITS_32
                                                                                    : ISurface::BITS_32_ALPHA;
    ISurface* copy = cache.copy.get();
    if (!Usable(copy) || copy->GetWidth() != limited.width || copy->GetHeight() != limited.height ||
        copy->GetPixelBits() != bits) {
        cache.copy.reset();
        SurfacePtr s = renderer.CreateSurface();
        if (!s || s->Create(limited.width, limited.height, bits, 0)) return true;
        cache.copy = s;
        copy = s.get();
    }
    const CArea area{readable.left, readable.top, readable.right, readable.bottom};
    // Bilinear sampling is used only when the linear part is not the identity; otherwise pixels
    // are taken whole.
    if (SampleCopy(image, mask, area, grid, !identity, *copy)) {
        cache.copy.reset();
        return true;
    }
    cache.dest = limited;
    // A copy cut to the target is rebuilt on every draw, since DrawLayerImage includes
    // cache.clamped in its rebuild test.
    cache.clamped = !(limited == dest);
    cache.matrix = m;
    cache.built = true;
    return false;
}

}  // namespace

// Maps the centres of the four corner pixels of a rw×rh area through the matrix and floors the
// extremes, so the bounds are the pixels that hold those centres; e.g. identity with tx = 0.3 puts
// the left centre at 0.8, left 0, while tx = 0.6 gives 1.1, left 1. True when any corner is not
// finite.
bool LayerBounds(const CMatrix2D& m, int rw, int rh, TRect<int>& bounds) {
    const double cx[2] = {0.5, rw - 0.5}, cy[2] = {0.5, rh - 0.5};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (double x : cx) {
        for (double y : cy) {
            const double px = double(m.a) * x + double(m.b) * y + m.tx;
            const double py = double(m.c) * x + double(m.d) * y + m.ty;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return true;
    bounds = TRect<int>::FromEdges(FloorToInt(minX), FloorToInt(minY), FloorToInt(maxX), FloorToInt(maxY));
    return false;
}

bool PlanSampleGrid(const CMatrix2D& world, const TRect<int>& bounds, int ox, int oy, int targetWidth,
                    int targetHeight, CSampleGrid& grid) {
    // Fails when the layer misses the target entirely.
    if (!bounds.Intersect(TRect<int>::FromSize(0, 0, targetWidth, targetHeight), grid.dest)) return true;
    bool inverted = false;
    const CMatrix2D inv = CMatrix2D::Invert(world, &inverted);
    // Worked: an identity world with tx = 0 and ox = 0 gives u0 = (0.5 - 0.5) × 65536 = 0, so
    // output pixel 0 reads image pixel 0; with ox = 5 it reads pixel 5. The -0.5 turns a centre
    // back into a pixel index.
    if (!inverted) return true;  // a flattened layer covers no area
    const TRect<int>& dest = grid.dest;
    // A start or step beyond 2^40 in 1/65536 pixel units refuses the plan, as does any non-finite
    // one.
    const double limit = double(int64_t(1) << 40);
    const double u0 =
        (double(inv.a) * (dest.left + 0.5) + double(inv.b) * (dest.top + 0.5) + inv.tx - 0.5 + ox) * 65536.0;
    const double v0 =
        (double(inv.c) * (dest.left + 0.5) + double(inv.d) * (dest.top + 0.5) + inv.ty - 0.5 + oy) * 65536.0;
    // Moving one pixel right adds inv.a and inv.c to u and v; moving one row down adds inv.b and
    // inv.d.
    const double steps[4] = {inv.a * 65536.0, inv.c * 65536.0, inv.b * 65536.0, inv.d * 65536.0};
    for (double s : {u0, v0, steps[0], steps[1], steps[2], steps[3]})
        if (!std::isfinite(s) || std::fabs(s) > limit) return true;
    grid.u0 = std::llround(u0);
    grid.v0 = std::llround(v0);
    grid.duX = std::llround(steps[0]);
    grid.dvX = std::llround(steps[1]);
    grid.duY = std::llround(steps[2]);
    grid.dvY = std::llround(steps[3]);
    return false;
}

// Worked: position 128, vague 16 gives 255 up to level 112, then (144 - i) × 256 / 32: 248 at 113,
// 128 at 128, 8 at 143, and 0 from 144. With vague 0, every level up to the position is 255 and
// every level above it is 0.
void RuleLevels(int position, int vague, uint8_t level[256]) {
    const int64_t p = position, v = vague;
    for (int64_t i = 0; i < 256; ++i) {
        int64_t r = 0;
        if (i <= p - v)
            r = 255;
        else if (i < p + v)
            r = v > 0 ? std::min<int64_t>((p + v - i) * 256 / (2 * v), 255) : 0;  // v > 0 here
        level[i] = uint8_t(r);
    }
}

void DrawLayerImage(IGraphicsRenderer& renderer, const CLayerDrawInput& in, CLayerDrawCache& cache) {
    ISurface* target = renderer.GetRenderTarget();
    ISurface* image = in.image;
    // The scales must be positive; NaN fails these tests too.
    if (!image || !target || !(in.xScale > 0) || !(in.yScale > 0)) return;
    const int targetBits = target->GetPixelBits();
    if ((targetBits != ISurface::BITS_32 && targetBits != ISurface::BITS_32_ALPHA) || !Usable(target) ||
        !Usable(image))
        return;

    // A mask counts only as an 8-bit surface of the image's size; anything else is left out.
    ISurface* mask = in.mask;
    // A mask is used only when it is a usable 8-bit surface of the image's size; anything else
    // draws without a mask.
    if (mask && (mask->GetPixelBits() != ISurface::BITS_8 || !Usable(mask) ||
                 mask->GetWidth() != image->GetWidth() || mask->GetHeight() != image->GetHeight()))
        mask = nullptr;
    // A non-negative ruleVague makes the mask a rule image, thresholded into cache.ruleMask on
    // every draw.
    const bool rule = mask && in.ruleVague >= 0;
    if (rule) {
        if (BuildRuleMask(renderer, *mask, in.ruleVague, in.rulePosition, cache)) return;
        mask = cache.ruleMask.get();
    }

    bool changed = in.changed;
    if (image->GetPixelBits() == ISurface::BITS_8) {
        // A grey image is shown as opaque grey.
        ISurface* grey = cache.grey.get();
        // The grey expansion is redone when the image changed or its size differs; marking changed
        // forces a new copy from it.
        if (!grey || changed || grey->GetWidth() != image->GetWidth() ||
            grey->GetHeight() != image->GetHeight()) {
            if (!grey) cache.grey = std::make_shared<CSurface>();
            if (ExpandGrey(*image, *cache.grey)) {
                cache.grey.reset();
                return;
            }
            changed = true;
        }
        image = cache.grey.get();
    } else if (cache.grey) {
        cache.grey.reset();
    }

    // The rule mask changes every draw, so a copy made with it is too.
    const bool rebuild = !cache.built || changed || cache.clamped || rule || cache.matrix.Differs(in.world);
    if (rebuild && BuildCopy(renderer, *target, *image, mask, in, cache)) return;
    // Without a copy (the untransformed case), the image itself is the source.
    ISurface* source = cache.copy ? cache.copy.get() : image;
    const int sourceBits = source->GetPixelBits();
    if (sourceBits != ISurface::BITS_32 && sourceBits != ISurface::BITS_32_ALPHA) return;

    const TRect<int> whole = TRect<int>::FromSize(0, 0, target->GetWidth(), target->GetHeight());
    TRect<int> part;
    if (!cache.dest.Intersect(whole, part)) return;
    // When dest starts left of or above the target, sx and sy skip the source pixels that fall
    // off.
    const int sx = part.left - cache.dest.left, sy = part.top - cache.dest.top;

    // Replace clears the target only when the layer does not cover all of it, then copies. The
    // mode falls back to blend afterwards, so replace lasts one draw.
    if (renderer.GetDrawMode() == IGraphicsRenderer::DRAW_REPLACE) {
        if (!(part == whole)) {
            target->Lock();
            target->Clear();
            target->Unlock();
        }
        (void)CopyRect(*target, part.left, part.top, *source, sx, sy, part.width, part.height);
        renderer.SetDrawMode(IGraphicsRenderer::DRAW_BLEND);
        return;
    }

    // A mask always gives the source an alpha channel, since the copy carries the coverage in its
    // alpha.
    const bool sourceHasAlpha = mask != nullptr || sourceBits == ISurface::BITS_32_ALPHA;
    BlendRect(*target, part.left, part.top, *source, sx, sy, part.width, part.height, in.mode,
              OpacityByte(in.opacity), in.colorKey, sourceHasAlpha);
}

}  // namespace solvane
