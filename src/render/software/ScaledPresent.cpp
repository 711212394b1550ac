// The scaled present: separable bilinear filtering in fixed point. Each source row is scaled
// across once into 16-bit channels (value * 127, from weights in 127ths, which fit the signed
// bytes of the AVX2 multiply-add and keep a flat colour exact), and each destination row blends
// two of those with weights in 256ths. The AVX2 kernels compute exactly what the SSE2 ones do.
// The fourth byte of every pixel written is 0xFF, so a window that reads it as alpha stays opaque.
#include "render/software/ScaledPresent.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace solvane {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int kAcross = 127;  // the weight of a whole source pixel across
constexpr int kDown = 256;    // and down

uint32_t* FrameRow(const TWindowFrame& frame, int y) {
    return reinterpret_cast<uint32_t*>(frame.pixels + size_t(y) * size_t(frame.pitch));
}

void FillBlack(uint32_t* to, int count) {
    std::fill(to, to + count, kOpaque);
}

void CopyOpaque(uint32_t* to, const uint32_t* from, int count) {
    for (int i = 0; i < count; ++i)
        to[i] = from[i] | kOpaque;
}

bool CpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The multipliers of the two rows blended down with weight w (of 256): mulhi(h, k) then gives
// 64 times the destination value's share, so (sum + 32) >> 6 is the value.
uint16_t DownWeight(int w) {
    return uint16_t((16384 * w + kAcross / 2) / kAcross);
}

// One source row across: out[4k + c] = a_c * (127 - w) + b_c * w for the pair (a, b) that
// destination pixel k starts at, `offset[k]` bytes into the row. `weights` holds 127 - w four
// times, then w four times, a pixel.
void ScaleAcross(const uint8_t* row, const uint32_t* offset, const uint16_t* weights, int count,
                 uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k]));
        __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k + 1]));
        p0 = _mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * k)));
        p1 = _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * k + 8)));
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(p0, p1), _mm_unpackhi_epi64(p0, p1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), sum);
    }
    for (; k < count; ++k) {
        __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k]));
        p = _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * k)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k), _mm_add_epi16(p, _mm_srli_si128(p, 8)));
    }
}

// A source of one pixel's width: every destination pixel is that pixel.
void ScaleAcrossOne(const uint32_t* row, int count, uint16_t* out) {
    const uint32_t p = *row;
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 4; ++c)
            out[4 * k + c] = uint16_t(((p >> (8 * c)) & 0xFF) * kAcross);
}

// A destination row from two scaled source rows, four pixels a step (see DownWeight).
void BlendDown(const uint16_t* h0, const uint16_t* h1, uint16_t k0, uint16_t k1, int pixels, uint32_t* to) {
    const int channels = pixels * 4;
    const int vectorChannels = channels / 16 * 16;
    const __m128i round = _mm_set1_epi16(32);
    const __m128i opaque = _mm_set1_epi32(int(kOpaque));
    const __m128i m0 = _mm_set1_epi16(short(k0)), m1 = _mm_set1_epi16(short(k1));
    const auto blend8 = [&](int at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + at));
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, m0), _mm_mulhi_epu16(b, m1)), round), 6);
    };
    int k = 0;
    for (; k < vectorChannels; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k / 4),
                         _mm_or_si128(_mm_packus_epi16(blend8(k), blend8(k + 8)), opaque));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(to);
    for (; k < channels; ++k)
        bytes[k] = uint8_t((((h0[k] * uint32_t(k0)) >> 16) + ((h1[k] * uint32_t(k1)) >> 16) + 32) >> 6);
    for (int i = vectorChannels / 4; i < pixels; ++i)
        to[i] |= kOpaque;
}

#define SOLVANE_AVX2 __attribute__((target("avx2")))

// ScaleAcross four pixels a step, for `rows` (one or two) source rows at once, which share the
// tables: the pairs' bytes interleaved (a0 b0 a1 b1 ...) meet their weights (127 - w, w as signed
// bytes) in one multiply-add. `weights8` holds eight bytes a pixel. The first `near` steps find
// their four pairs within eight pixels from the first one: `picks` (eight pixel numbers a step)
// selects them from one load. The other steps load each pair.
SOLVANE_AVX2 void ScaleAcrossAvx2(const uint8_t* const* rows, uint16_t* const* outs, int count2,
                                  const uint32_t* offset, const uint32_t* picks, int near,
                                  const int8_t* weights8, const uint16_t* weights, int count) {
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                                5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    int k = 0;
    if (count2 == 2) {
        const uint8_t *row0 = rows[0], *row1 = rows[1];
        uint16_t *out0 = outs[0], *out1 = outs[1];
        for (; k < 4 * near; k += 4) {
            const __m256i select = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picks + 2 * k));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights8 + 8 * k));
            const __m256i e0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + offset[k]));
            const __m256i e1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + offset[k]));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out0 + 4 * k),
                _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(e0, select), interleave),
                                     w));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out1 + 4 * k),
                _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(e1, select), interleave),
                                     w));
        }
    } else {
        for (; k < 4 * near; k += 4) {
            const __m256i select = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picks + 2 * k));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights8 + 8 * k));
            const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + offset[k]));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(outs[0] + 4 * k),
                _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(e, select), interleave),
                                     w));
        }
    }
    const int nearEnd = k;
    for (int r = 0; r < count2; ++r) {
        const uint8_t* row = rows[r];
        uint16_t* out = outs[r];
        for (k = nearEnd; k + 4 <= count; k += 4) {
            const __m128i p01 =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k])),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k + 1])));
            const __m128i p23 =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k + 2])),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[k + 3])));
            const __m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(p01), p23, 1);
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights8 + 8 * k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k),
                                _mm256_maddubs_epi16(_mm256_shuffle_epi8(p, interleave), w));
        }
        // The SSE2 kernels are not VEX-encoded: the upper halves are cleared before them, as a
        // call made as the last step would otherwise leave them in use.
        _mm256_zeroupper();
        if (k < count) ScaleAcross(row, offset + k, weights + 8 * k, count - k, out + 4 * k);
    }
}

// BlendDown eight pixels a step. The frame is not read again here, so the aligned part of the row
// goes around the cache (Present fences once at its end).
SOLVANE_AVX2 void BlendDownAvx2(const uint16_t* h0, const uint16_t* h1, uint16_t k0, uint16_t k1, int pixels,
                                uint32_t* to) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(to);
    int lead = address % 4 ? pixels : int((32 - address % 32) % 32 / 4);
    lead = std::min(lead, pixels);
    if (lead > 0) BlendDown(h0, h1, k0, k1, lead, to);
    const int end = lead + (pixels - lead) / 8 * 8;
    const __m256i round = _mm256_set1_epi16(32);
    const __m256i opaque = _mm256_set1_epi32(int(kOpaque));
    const __m256i m0 = _mm256_set1_epi16(short(k0)), m1 = _mm256_set1_epi16(short(k1));
    for (int i = lead; i < end; i += 8) {
        const auto* a = reinterpret_cast<const __m256i*>(h0 + 4 * i);
        const auto* b = reinterpret_cast<const __m256i*>(h1 + 4 * i);
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_loadu_si256(a), m0),
                                              _mm256_mulhi_epu16(_mm256_loadu_si256(b), m1)),
                             round),
            6);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_loadu_si256(a + 1), m0),
                                              _mm256_mulhi_epu16(_mm256_loadu_si256(b + 1), m1)),
                             round),
            6);
        // The pack works within each half; the permute puts the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i), _mm256_or_si256(packed, opaque));
    }
    _mm256_zeroupper();  // as in ScaleAcrossAvx2
    if (end < pixels) BlendDown(h0 + 4 * end, h1 + 4 * end, k0, k1, pixels - end, to + end);
}

#undef SOLVANE_AVX2

}  // namespace

bool CScaledPresent::SetKernels(BlendKernels kernels) {
    if (kernels == BlendKernels::AVX2 && !CpuHasAvx2()) return false;
    m_avx2 = kernels == BlendKernels::AVX2 || (kernels == BlendKernels::AUTO && CpuHasAvx2());
    return true;
}

void CScaledPresent::MapAxis(int destination, int source, double scale, double offset, int clipBegin,
                             int clipEnd, int unit, bool pairs, TAxis& axis) {
    axis.index.clear();
    axis.weight.clear();
    axis.begin = axis.end = 0;
    if (destination < 1 || source < 1 || !(scale > 0) || !std::isfinite(scale) || !std::isfinite(offset))
        return;
    const int low = std::max(0, clipBegin), high = std::min(destination, clipEnd);
    if (low >= high) return;
    // The pixels whose centres fall on the scaled source.
    const double first = std::ceil(offset - 0.5);
    const double last = std::ceil(offset + source * scale - 0.5);
    const int begin = int(std::clamp<double>(first, low, high));
    const int end = int(std::clamp<double>(last, begin, high));
    axis.begin = begin;
    axis.end = end;
    axis.index.resize(size_t(end - begin));
    axis.weight.resize(size_t(end - begin));
    for (int d = begin; d < end; ++d) {
        const double at = (d + 0.5 - offset) / scale - 0.5;
        int i = 0, w = 0;
        if (at >= source - 1) {
            i = source - 1;
        } else if (at > 0) {
            i = int(at);
            w = int(std::lround((at - i) * unit));
            if (w == unit) {
                ++i;
                w = 0;
            }
        }
        if (pairs && source > 1 && i == source - 1) {
            i = source - 2;
            w = unit;
        }
        axis.index[size_t(d - begin)] = i;
        axis.weight[size_t(d - begin)] = uint16_t(w);
    }
}

void CScaledPresent::SetView(const TPresentView& view) {
    m_view = view;
    m_full = true;
    m_tables = false;
}

void CScaledPresent::layout(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight) {
    m_tables = true;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_frameWidth = frameWidth;
    m_frameHeight = frameHeight;
    // The bars run along two opposite edges; the picture stops where they begin.
    int left = 0, right = frameWidth, top = 0, bottom = frameHeight;
    if (const ISurface* bar = m_view.bar.get()) {
        const int bw = bar->GetWidth(), bh = bar->GetHeight();
        for (int i = 0; i < 2; ++i) {
            const int x = m_view.barX[i], y = m_view.barY[i];
            if (y <= 0 && y + bh >= frameHeight) {
                if (x <= left)
                    left = std::max(left, x + bw);
                else
                    right = std::min(right, x);
            } else if (x <= 0 && x + bw >= frameWidth) {
                if (y <= top)
                    top = std::max(top, y + bh);
                else
                    bottom = std::min(bottom, y);
            }
        }
    }
    const double scale = m_view.scale;
    MapAxis(frameWidth, sourceWidth, scale, m_view.offsetX, left, right, kAcross, true, m_x);
    MapAxis(frameHeight, sourceHeight, scale, m_view.offsetY, top, bottom, kDown, false, m_y);
    m_copy = scale == 1 && m_view.offsetX == std::floor(m_view.offsetX) &&
             m_view.offsetY == std::floor(m_view.offsetY) && std::abs(m_view.offsetX) < ISurface::MAX_SIDE &&
             std::abs(m_view.offsetY) < ISurface::MAX_SIDE;
    m_copyX = m_copy ? int(m_view.offsetX) : 0;
    m_copyY = m_copy ? int(m_view.offsetY) : 0;
    m_xWeights.resize(m_x.weight.size() * 8);
    m_xWeights8.resize(m_x.weight.size() * 8);
    m_xOffsets.resize(m_x.index.size());
    for (size_t k = 0; k < m_x.index.size(); ++k)
        m_xOffsets[k] = uint32_t(m_x.index[k]) * 4;
    for (size_t k = 0; k < m_x.weight.size(); ++k)
        for (size_t c = 0; c < 4; ++c) {
            const int w = m_x.weight[k];
            m_xWeights[8 * k + c] = uint16_t(kAcross - w);
            m_xWeights[8 * k + 4 + c] = uint16_t(w);
            m_xWeights8[8 * k + 2 * c] = int8_t(kAcross - w);
            m_xWeights8[8 * k + 2 * c + 1] = int8_t(w);
        }
    // The leading steps of four whose pairs one load of eight pixels holds.
    m_xPicks.clear();
    for (size_t k = 0; k + 4 <= m_x.index.size(); k += 4) {
        const int first = m_x.index[k];
        if (first + 8 > sourceWidth || m_x.index[k + 3] + 1 - first > 7) break;
        for (size_t j = 0; j < 4; ++j) {
            m_xPicks.push_back(uint32_t(m_x.index[k + j] - first));
            m_xPicks.push_back(uint32_t(m_x.index[k + j] + 1 - first));
        }
    }
    for (std::vector<uint16_t>& row : m_rows)
        row.assign(size_t(m_x.end - m_x.begin) * 4 + 8, 0);
    m_previous.clear();
}

const uint16_t* CScaledPresent::scaledRow(ISurface& source, int y, int low) {
    int free[kCachedRows], frees = 0;
    for (int s = 0; s < kCachedRows; ++s) {
        if (m_rowOf[s] == y) return m_rows[s].data();
        if (m_rowOf[s] < low) free[frees++] = s;
    }
    if (frees == 0) {  // not asked for from the top down after all: start again
        for (int s = 0; s < kCachedRows; ++s)
            free[frees++] = s;
        std::fill(m_rowOf, m_rowOf + kCachedRows, -1);
    }
    // Rows are asked for from the top down, each with the next: the two are scaled together.
    const bool next = frees >= 2 && y + 1 < m_sourceHeight &&
                      std::none_of(m_rowOf, m_rowOf + kCachedRows, [&](int r) { return r == y + 1; });
    const int count = m_x.end - m_x.begin;
    const uint8_t* rows[2] = {source.GetLine(y), next ? source.GetLine(y + 1) : nullptr};
    uint16_t* outs[2] = {m_rows[free[0]].data(), next ? m_rows[free[1]].data() : nullptr};
    const int scaled = next ? 2 : 1;
    if (m_sourceWidth > 1 && m_avx2) {
        ScaleAcrossAvx2(rows, outs, scaled, m_xOffsets.data(), m_xPicks.data(), int(m_xPicks.size() / 8),
                        m_xWeights8.data(), m_xWeights.data(), count);
    } else {
        for (int r = 0; r < scaled; ++r)
            if (m_sourceWidth > 1)
                ScaleAcross(rows[r], m_xOffsets.data(), m_xWeights.data(), count, outs[r]);
            else
                ScaleAcrossOne(reinterpret_cast<const uint32_t*>(rows[r]), count, outs[r]);
    }
    m_rowOf[free[0]] = y;
    if (next) m_rowOf[free[1]] = y + 1;
    return outs[0];
}

void CScaledPresent::writeRows(ISurface& source, const TWindowFrame& frame, int first, int last) {
    const int from = m_x.begin, count = m_x.end - m_x.begin;
    if (count <= 0) return;
    for (int d = first; d < last; ++d) {
        uint32_t* to = FrameRow(frame, d) + from;
        if (m_copy) {
            CopyOpaque(to, reinterpret_cast<const uint32_t*>(source.GetLine(d - m_copyY)) + (from - m_copyX),
                       count);
            continue;
        }
        const size_t k = size_t(d - m_y.begin);
        const int y0 = m_y.index[k], w = m_y.weight[k];
        const int y1 = std::min(y0 + 1, m_sourceHeight - 1);
        const uint16_t* h0 = scaledRow(source, y0, y0);
        const uint16_t* h1 = w ? scaledRow(source, y1, y0) : h0;
        const uint16_t k0 = DownWeight(kDown - w), k1 = DownWeight(w);
        if (m_avx2)
            BlendDownAvx2(h0, h1, k0, k1, count, to);
        else
            BlendDown(h0, h1, k0, k1, count, to);
    }
}

void CScaledPresent::writeFull(ISurface& source, const TWindowFrame& frame) {
    for (int y = 0; y < frame.height; ++y) {
        uint32_t* row = FrameRow(frame, y);
        if (y < m_y.begin || y >= m_y.end || m_x.end <= m_x.begin) {
            FillBlack(row, frame.width);
        } else {
            FillBlack(row, m_x.begin);
            FillBlack(row + m_x.end, frame.width - m_x.end);
        }
    }
    writeRows(source, frame, m_y.begin, m_y.end);
    if (ISurface* bar = m_view.bar.get()) {
        const int bw = bar->GetWidth(), bh = bar->GetHeight();
        for (int i = 0; i < 2; ++i) {
            const int x0 = std::max(0, m_view.barX[i]), x1 = std::min(frame.width, m_view.barX[i] + bw);
            const int y0 = std::max(0, m_view.barY[i]), y1 = std::min(frame.height, m_view.barY[i] + bh);
            if (x1 <= x0 || bar->GetBytesPerPixel() != 4) continue;
            for (int y = y0; y < y1; ++y) {
                const auto* from = reinterpret_cast<const uint32_t*>(bar->GetLine(y - m_view.barY[i]));
                if (from) CopyOpaque(FrameRow(frame, y) + x0, from + (x0 - m_view.barX[i]), x1 - x0);
            }
        }
    }
}

void CScaledPresent::Present(ISurface& source, const TWindowFrame& frame, std::vector<TFrameRows>& rows) {
    rows.clear();
    if (!frame.pixels || frame.width < 1 || frame.height < 1 || frame.pitch < frame.width * 4) return;
    const int sw = source.GetWidth(), sh = source.GetHeight();
    const bool usable = sw > 0 && sh > 0 && source.GetBytesPerPixel() == 4 && source.GetLine(0);
    const int tableWidth = usable ? sw : 0, tableHeight = usable ? sh : 0;
    if (tableWidth != m_sourceWidth || tableHeight != m_sourceHeight || frame.width != m_frameWidth ||
        frame.height != m_frameHeight || !m_tables) {
        layout(tableWidth, tableHeight, frame.width, frame.height);
        m_full = true;
    }
    if (!usable) {
        // Nothing to show: a black client area with its bars.
        if (m_full || frame.fresh) {
            writeFull(source, frame);
            rows.push_back({0, frame.height});
        }
        m_full = false;
        return;
    }
    std::fill(m_rowOf, m_rowOf + kCachedRows, -1);
    const size_t rowBytes = size_t(sw) * 4;
    if (m_full || frame.fresh || m_previous.size() != size_t(sw) * size_t(sh)) {
        writeFull(source, frame);
        _mm_sfence();
        rows.push_back({0, frame.height});
        m_previous.resize(size_t(sw) * size_t(sh));
        for (int y = 0; y < sh; ++y)
            std::memcpy(m_previous.data() + size_t(y) * size_t(sw), source.GetLine(y), rowBytes);
        m_full = false;
        return;
    }
    // The source rows that changed; the copy follows them.
    m_changed.assign(size_t(sh), 0);
    bool any = false;
    for (int y = 0; y < sh; ++y) {
        const uint8_t* now = source.GetLine(y);
        uint32_t* was = m_previous.data() + size_t(y) * size_t(sw);
        if (std::memcmp(now, was, rowBytes) != 0) {
            std::memcpy(was, now, rowBytes);
            m_changed[size_t(y)] = 1;
            any = true;
        }
    }
    if (!any) return;
    // The destination rows blended from them, written in runs.
    const auto dirty = [&](int d) {
        if (m_copy) return m_changed[size_t(d - m_copyY)] != 0;
        const size_t k = size_t(d - m_y.begin);
        const int y0 = m_y.index[k];
        return m_changed[size_t(y0)] || (m_y.weight[k] && m_changed[size_t(std::min(y0 + 1, sh - 1))]);
    };
    for (int d = m_y.begin; d < m_y.end;) {
        if (!dirty(d)) {
            ++d;
            continue;
        }
        int e = d + 1;
        while (e < m_y.end && dirty(e))
            ++e;
        writeRows(source, frame, d, e);
        rows.push_back({d, e - d});
        d = e;
    }
    _mm_sfence();  // the streamed rows are seen before the window shows them
}

}  // namespace solvane
