// Whole-surface pixel helpers of the software renderer. Every size is checked against the surfaces
// before a row is touched.
#include "render/SurfaceOps.h"

#include <algorithm>
#include <cstring>

namespace solvane {

namespace {

// A surface has pixels only when both sides are positive and row 0 can be fetched.
bool HasPixels(ISurface& s) {
    return s.GetWidth() > 0 && s.GetHeight() > 0 && s.GetLine(0) != nullptr;
}

// One bilinear pass from the block (rx, ry, rw, rh) of `src` into all of `dst`; both 4 bytes a pixel.
void BilinearPass(ISurface& src, int rx, int ry, int rw, int rh, ISurface& dst) {
    const int dw = dst.GetWidth(), dh = dst.GetHeight();
    // Steps are source pixels per output pixel in 16.16 fixed point; shrinking 4 pixels to 2 gives
    // stepX = 2 << 16.
    const int64_t stepX = (int64_t(rw) << 16) / dw, stepY = (int64_t(rh) << 16) / dh;
    // Output pixel centres mapped to source pixel indices: position = (i + 0.5) * step - 0.5.
    const int64_t maxX = int64_t(rw - 1) << 16, maxY = int64_t(rh - 1) << 16;
    for (int y = 0; y < dh; ++y) {
        // Clamping to 0 and maxY makes upscaled edge rows repeat the block's first or last row;
        // iy1 also stops at the last row.
        const int64_t py = std::clamp(stepY / 2 - 0x8000 + y * stepY, int64_t(0), maxY);
        const int iy = int(py >> 16), fy = int((py >> 8) & 0xFF), iy1 = std::min(iy + 1, rh - 1);
        const uint8_t* r0 = src.GetLine(ry + iy);
        const uint8_t* r1 = src.GetLine(ry + iy1);
        uint8_t* out = dst.GetLine(y);
        if (!r0 || !r1 || !out) return;
        for (int x = 0; x < dw; ++x) {
            // Continuing the 4-to-2 example, output x 0 maps to 0.5 and x 1 maps to 2.5, so fx =
            // 128 and each output pixel is the even average of a source pair.
            const int64_t px = std::clamp(stepX / 2 - 0x8000 + x * stepX, int64_t(0), maxX);
            const int ix = int(px >> 16), fx = int((px >> 8) & 0xFF), ix1 = std::min(ix + 1, rw - 1);
            const uint8_t* p00 = r0 + size_t(rx + ix) * 4;
            const uint8_t* p10 = r0 + size_t(rx + ix1) * 4;
            const uint8_t* p01 = r1 + size_t(rx + ix) * 4;
            const uint8_t* p11 = r1 + size_t(rx + ix1) * 4;
            // Weights are 8-bit fractions: a row blend is at most 255 × 256, and the full blend is
            // at most 255 << 16, so shifting by 16 gives a byte.
            for (int c = 0; c < 4; ++c) {
                const int top = p00[c] * (256 - fx) + p10[c] * fx;
                const int bottom = p01[c] * (256 - fx) + p11[c] * fx;
                out[x * 4 + c] = uint8_t((top * (256 - fy) + bottom * fy) >> 16);
            }
        }
    }
}

}  // namespace

bool CopyRect(ISurface& dst, int dx, int dy, ISurface& src, int sx, int sy, int w, int h) {
    const int bpp = dst.GetBytesPerPixel();
    // Mismatched or empty surfaces return true; a copy clipped to nothing returns false.
    if (bpp != src.GetBytesPerPixel() || ISurface::BytesPerPixel(dst.GetPixelBits()) != bpp ||
        ISurface::BytesPerPixel(src.GetPixelBits()) != bpp || !HasPixels(dst) || !HasPixels(src))
        return true;
    // 64-bit values keep the offset arithmetic from overflowing int when a start is near INT_MIN.
    int64_t x0 = dx, y0 = dy, u0 = sx, v0 = sy, bw = w, bh = h;
    // Each negative start moves both origins forward and shortens the block: dx = -3 with w = 10
    // copies 7 pixels, taken from sx + 3 and written at x 0.
    if (x0 < 0) u0 -= x0, bw += x0, x0 = 0;
    if (y0 < 0) v0 -= y0, bh += y0, y0 = 0;
    if (u0 < 0) x0 -= u0, bw += u0, u0 = 0;
    if (v0 < 0) y0 -= v0, bh += v0, v0 = 0;
    bw = std::min({bw, int64_t(dst.GetWidth()) - x0, int64_t(src.GetWidth()) - u0});
    bh = std::min({bh, int64_t(dst.GetHeight()) - y0, int64_t(src.GetHeight()) - v0});
    if (bw <= 0 || bh <= 0) return false;
    dst.Lock();
    // A copy within one surface locks it only once; memmove also handles source and destination
    // rows that overlap.
    if (&src != &dst) src.Lock();
    for (int64_t y = 0; y < bh; ++y) {
        uint8_t* d = dst.GetLine(int(y0 + y));
        const uint8_t* s = src.GetLine(int(v0 + y));
        if (!d || !s) break;
        std::memmove(d + x0 * bpp, s + u0 * bpp, size_t(bw) * size_t(bpp));
    }
    if (&src != &dst) src.Unlock();
    dst.Unlock();
    return false;
}

bool ExpandGrey(ISurface& src, ISurface& out) {
    if (src.GetPixelBits() != ISurface::BITS_8 || src.GetBytesPerPixel() != 1 || !HasPixels(src) ||
        &src == &out)
        return true;
    const int w = src.GetWidth(), h = src.GetHeight();
    // `out` is recreated only when its size or format differs or it has no pixels; otherwise its
    // buffer is reused.
    if (out.GetWidth() != w || out.GetHeight() != h || out.GetPixelBits() != ISurface::BITS_32 ||
        !HasPixels(out))
        if (out.Create(w, h, ISurface::BITS_32, 0)) return true;
    src.Lock();
    out.Lock();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.GetLine(y);
        uint8_t* d = out.GetLine(y);
        if (!s || !d) break;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = s[x];
            // Each grey value becomes one 32-bit word with 0xFF in its top byte and v in the other
            // three, written to the row in host byte order.
            const uint32_t px = 0xFF000000u | v << 16 | v << 8 | v;
            std::memcpy(d + size_t(x) * 4, &px, 4);
        }
    }
    out.Unlock();
    src.Unlock();
    return false;
}

bool TileSurface(ISurface& dst, ISurface& src) {
    const int bpp = dst.GetBytesPerPixel();
    if (bpp != src.GetBytesPerPixel() || !HasPixels(dst) || !HasPixels(src) || &src == &dst) return true;
    const int dw = dst.GetWidth(), dh = dst.GetHeight(), sw = src.GetWidth(), sh = src.GetHeight();
    const size_t rowBytes = size_t(dw) * bpp, srcRow = size_t(sw) * bpp;
    dst.Lock();
    src.Lock();
    for (int y = 0; y < dh; ++y) {
        uint8_t* d = dst.GetLine(y);
        const uint8_t* s = src.GetLine(y % sh);
        if (!d || !s) break;
        // Whole source rows are copied until the last piece: with dw = 5, sw = 2 and 4 bytes a
        // pixel, the copies are 8, 8 and 4 bytes.
        for (size_t done = 0; done < rowBytes;) {
            const size_t n = std::min(srcRow, rowBytes - done);
            std::memcpy(d + done, s, n);
            done += n;
        }
    }
    src.Unlock();
    dst.Unlock();
    return false;
}

bool ScaleThumbnail(ISurface& src, const TRect<int>& region, int width, int height, ISurface& out) {
    if (src.GetBytesPerPixel() != 4 || ISurface::BytesPerPixel(src.GetPixelBits()) != 4 || !HasPixels(src) ||
        &src == &out)
        return true;
    TRect<int> r;
    if (region.width < 1 || region.height < 1 ||
        !region.Intersect(TRect<int>::FromSize(0, 0, src.GetWidth(), src.GetHeight()), r))
        return true;
    if (out.Create(width, height, ISurface::BITS_32, 0)) return true;

    // Halve the directions that shrink by more than half; each pass is a bilinear pass at exactly
    // (about) one half, which averages pixel pairs.
    CSurface temp[2];
    ISurface* from = &src;
    int rx = r.left, ry = r.top, rw = r.width, rh = r.height;
    int which = 0;
    src.Lock();
    // Trace: a 1000 x 100 region scaled to 100 x 100 halves its width to 500, 250 and 125 and
    // leaves its height alone; the final pass then maps 125 to 100.
    while (int64_t(width) * 2 < rw || int64_t(height) * 2 < rh) {
        // Rounding up keeps each pass at a step of at most 2: a width of 5 becomes 3.
        const int nw = int64_t(width) * 2 < rw ? (rw + 1) / 2 : rw;
        const int nh = int64_t(height) * 2 < rh ? (rh + 1) / 2 : rh;
        // The two temporaries alternate, so the surface being written is never the one being read.
        CSurface& next = temp[which];
        which ^= 1;
        if (next.Create(nw, nh, ISurface::BITS_32, 0)) {
            src.Unlock();
            return true;
        }
        BilinearPass(*from, rx, ry, rw, rh, next);
        from = &next;
        // After the first pass, the block is the whole temporary, starting at 0, 0.
        rx = ry = 0;
        rw = nw;
        rh = nh;
    }
    out.Lock();
    BilinearPass(*from, rx, ry, rw, rh, out);
    out.Unlock();
    src.Unlock();
    return false;
}

}  // namespace solvane
