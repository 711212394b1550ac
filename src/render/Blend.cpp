// Blend kernels of the software renderer. The reference kernels follow the integer formulas one
// pixel at a time; the fast kernels for 32-bit targets work in 16-bit lanes on four pixels at once
// with SSE2, or eight with AVX2 where the processor has it.
#include "render/Blend.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace solvane {

namespace {

using RowFn = void (*)(uint8_t* d, const uint8_t* s, int n, int alpha, uint32_t key);

inline int Sat(int v) {
    return v > 255 ? 255 : v;
}

inline bool KeyMatches(const uint8_t* s, uint32_t key) {
    uint32_t rgb = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
    return rgb == key;
}

// ---- Reference kernels onto a BITS_32 target. x >> 8 on a negative int is an arithmetic shift.

template <int MODE, bool SA, bool FULL>
inline void RefPixel32(uint8_t* d, const uint8_t* s, int al, uint32_t key) {
    if constexpr (MODE == BLEND_COLOR_KEY) {
        // The colour key ignores the source alpha: an image with alpha is keyed like an opaque one.
        if (KeyMatches(s, key)) return;
        for (int c = 0; c < 3; ++c) {
            int dv = d[c], sv = s[c];
            d[c] = uint8_t(FULL ? sv : dv + ((al * (sv - dv)) >> 8));
        }
    } else if constexpr (MODE == BLEND_NORMAL && !SA && FULL) {
        std::memcpy(d, s, 4);
    } else {
        const int a = SA ? s[3] : 255;
        if (SA && a == 0) return;
        for (int c = 0; c < 3; ++c) {
            const int dv = d[c], sv = s[c];
            int r = 0;
            if constexpr (MODE == BLEND_NORMAL) {
                if constexpr (!SA)
                    r = dv + ((al * (sv - dv)) >> 8);
                else if constexpr (FULL)
                    r = dv + ((a * (sv - dv)) >> 8);
                else
                    r = dv + ((a * ((al * (sv - dv)) >> 8)) >> 8);
            } else if constexpr (MODE == BLEND_ADD) {
                if constexpr (!SA && FULL)
                    r = Sat(dv + sv);
                else if constexpr (!SA)
                    r = Sat(dv + ((al * sv) >> 8));
                else if constexpr (FULL)
                    r = Sat(dv + sv * a / 256);
                else
                    r = Sat(dv + ((a * ((al * sv) >> 8)) >> 8));
            } else if constexpr (MODE == BLEND_MULTIPLY) {
                if constexpr (!SA && FULL)
                    r = (sv * dv) >> 8;
                else if constexpr (!SA)
                    r = (dv * (255 - ((al * (255 - sv)) >> 8))) >> 8;
                else if constexpr (FULL)
                    r = (dv * (255 - (((255 - sv) * a) >> 8))) >> 8;
                else
                    r = (dv * (255 - ((a * ((al * (255 - sv)) >> 8)) >> 8))) >> 8;
            } else {  // screen
                if constexpr (!SA && FULL) {
                    r = Sat(sv + dv - sv * dv / 256);
                } else if constexpr (!SA) {
                    int t = (al * sv) >> 8;
                    r = Sat(dv + t - ((dv * t) >> 8));
                } else if constexpr (FULL) {
                    int t = sv * a / 256;
                    r = Sat(dv + t - dv * t / 256);
                } else {
                    int t = (a * ((al * sv) >> 8)) >> 8;
                    r = Sat(dv + t - ((dv * t) >> 8));
                }
            }
            d[c] = uint8_t(r);
        }
    }
}

// ---- Reference kernels onto a BITS_32_ALPHA target: straight-alpha compositing in 8-bit integers.

template <int MODE>
inline int Combine(int b, int f) {
    if constexpr (MODE == BLEND_ADD)
        return Sat(b + f);
    else if constexpr (MODE == BLEND_MULTIPLY)
        return (b * f) >> 8;
    else
        return b + f - ((b * f) >> 8);  // screen
}

template <int MODE, bool SA, bool FULL>
inline void RefPixelA(uint8_t* d, const uint8_t* s, int al, uint32_t key) {
    const int ab = d[3];
    int af = 0;
    if constexpr (MODE == BLEND_COLOR_KEY) {
        if (KeyMatches(s, key)) return;
        if constexpr (FULL) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            return;
        }
        af = al;
    } else if constexpr (MODE == BLEND_NORMAL && !SA && FULL) {
        // An opaque layer at full opacity replaces the pixel; the 8-bit scaled mix would darken
        // every channel by one step.
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        return;
    } else {
        const int a = SA ? s[3] : 255;
        af = FULL ? a : (a * al) >> 8;
    }
    // A fully transparent source leaves the target alone; the rounded formulas below would otherwise
    // wear the target's alpha down by one step.
    if (af == 0) return;
    if constexpr (MODE == BLEND_NORMAL && SA && FULL) {
        // The common case of an image with alpha at full opacity, in float for exact ends: an opaque
        // source gives its own colour and an opaque target the plain mix.
        const float fa = float(af), fb = float(ab);
        const float ra = fa + fb * (255.0f - fa) / 255.0f;
        if (ra < 0.5f) return;
        for (int c = 0; c < 3; ++c) {
            float v = (float(s[c]) * fa + float(d[c]) * fb * (255.0f - fa) / 255.0f) / ra;
            d[c] = uint8_t(std::min(int(v), 255));
        }
        d[3] = uint8_t(std::min(int(ra + 0.5f), 255));
    } else {
        const int ra = af + ((ab * (255 - af)) >> 8);
        if (ra == 0) return;
        const float scale = float(ra) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const int b = d[c], f = s[c];
            const int keep = (((b * ab) >> 8) * (255 - af)) >> 8;
            int sum = 0;
            if constexpr (MODE == BLEND_NORMAL || MODE == BLEND_COLOR_KEY) {
                sum = ((f * af) >> 8) + keep;
            } else {
                sum = (((Combine<MODE>(b, f) * ab) >> 8) * af >> 8) + keep +
                      ((((f * af) >> 8) * (255 - ab)) >> 8);
            }
            d[c] = uint8_t(std::min(int(float(sum) / scale), 255));
        }
        d[3] = uint8_t(std::min(ra, 255));
    }
}

template <int MODE, bool SA, bool FULL>
void RefRow32(uint8_t* d, const uint8_t* s, int n, int al, uint32_t key) {
    for (int i = 0; i < n; ++i)
        RefPixel32<MODE, SA, FULL>(d + 4 * i, s + 4 * i, al, key);
}

template <int MODE, bool SA, bool FULL>
void RefRowA(uint8_t* d, const uint8_t* s, int n, int al, uint32_t key) {
    for (int i = 0; i < n; ++i)
        RefPixelA<MODE, SA, FULL>(d + 4 * i, s + 4 * i, al, key);
}

// ---- Fast kernels onto a BITS_32 target. Pixels are widened to 16-bit lanes (B, G, R, X per
// pixel): two pixels per SSE2 register, four per AVX2 register. Every intermediate of the formulas
// stays within 0..65535, so 16-bit multiplies are exact; the blend d + (a * (s - d) >> 8) with its
// arithmetic shift equals ((256 - a) * d + a * s) >> 8, whose terms are never negative. The pack
// back to bytes saturates, which is the clamp to 255.
//
// The lane formulas are shared by both widths. They update the target lanes in place and take
// their vectors by reference: a 32-byte vector passed by value to a function built without AVX
// would change the calling convention, and these functions are always inlined into their callers,
// which decide the instruction set.

typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));

#define SOLVANE_AVX2 __attribute__((target("avx2")))

template <class V>
[[gnu::always_inline]] inline void LerpInto(V& d, const V& s, const V& a) {
    d = (((V{} + 256) - a) * d + a * s) >> 8;
}

// d becomes the blend of s onto d; `a` holds each pixel's source alpha (when SA), `al` the opacity.
template <int MODE, bool SA, bool FULL, class V>
[[gnu::always_inline]] inline void BlendLanes(V& d, const V& s, const V& a, const V& al) {
    const V k255 = V{} + 255;
    if constexpr (MODE == BLEND_COLOR_KEY) {
        if constexpr (FULL)
            d = s;
        else
            LerpInto(d, s, al);
    } else if constexpr (MODE == BLEND_NORMAL) {
        if constexpr (!SA) {
            LerpInto(d, s, al);
        } else if constexpr (FULL) {
            LerpInto(d, s, a);
        } else {
            V m = d;
            LerpInto(m, s, al);
            LerpInto(d, m, a);
        }
    } else if constexpr (MODE == BLEND_ADD) {
        if constexpr (!SA && FULL)
            d = d + s;
        else if constexpr (!SA)
            d = d + ((al * s) >> 8);
        else if constexpr (FULL)
            d = d + ((s * a) >> 8);
        else
            d = d + ((a * ((al * s) >> 8)) >> 8);
    } else if constexpr (MODE == BLEND_MULTIPLY) {
        if constexpr (!SA && FULL)
            d = (s * d) >> 8;
        else if constexpr (!SA)
            d = (d * (k255 - ((al * (k255 - s)) >> 8))) >> 8;
        else if constexpr (FULL)
            d = (d * (k255 - (((k255 - s) * a) >> 8))) >> 8;
        else
            d = (d * (k255 - ((a * ((al * (k255 - s)) >> 8)) >> 8))) >> 8;
    } else {
        if constexpr (!SA && FULL) {
            d = s + d - ((s * d) >> 8);
        } else {
            V t;
            if constexpr (!SA)
                t = (al * s) >> 8;
            else if constexpr (FULL)
                t = (s * a) >> 8;
            else
                t = (a * ((al * s) >> 8)) >> 8;
            d = d + t - ((d * t) >> 8);
        }
    }
}

// Groups of pixels that are all transparent or all opaque take shortcuts in the normal mode. A
// transparent source pixel leaves the target in every mode but the colour key, which ignores the
// source alpha. An opaque one at a = 255 does not simply replace the target: with u the source (or
// at partial opacity the source mixed in, u = d + t), the result d + (255 * t >> 8) is u - 1 where
// t > 0 and u where t <= 0, which bytes give without widening.
template <int MODE, bool SA>
constexpr bool kSkipsTransparent = SA&& MODE != BLEND_COLOR_KEY;
template <int MODE, bool SA>
constexpr bool kShortensOpaque = SA&& MODE == BLEND_NORMAL;

template <int MODE, bool SA, bool FULL>
inline void Sse2Step32(uint8_t* dp, const uint8_t* sp, const u16x8& al, __m128i keyv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i xmask = _mm_set1_epi32(int(0xFF000000u));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    int alphaZero = 0;  // one bit per byte, set on the four bytes of a transparent pixel
    if constexpr (kSkipsTransparent<MODE, SA>) {
        alphaZero = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, xmask), zero));
        if (alphaZero == 0xFFFF) return;
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    u16x8 dlo = (u16x8)_mm_unpacklo_epi8(dv, zero), dhi = (u16x8)_mm_unpackhi_epi8(dv, zero);
    const u16x8 slo = (u16x8)_mm_unpacklo_epi8(sv, zero), shi = (u16x8)_mm_unpackhi_epi8(sv, zero);
    if constexpr (kShortensOpaque<MODE, SA>) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, xmask), xmask)) == 0xFFFF) {
            __m128i u = sv;
            if constexpr (!FULL) {
                LerpInto(dlo, slo, al);
                LerpInto(dhi, shi, al);
                u = _mm_packus_epi16((__m128i)dlo, (__m128i)dhi);
            }
            u = _mm_sub_epi8(u, _mm_min_epu8(_mm_subs_epu8(u, dv), _mm_set1_epi8(1)));
            u = _mm_or_si128(_mm_andnot_si128(xmask, u), _mm_and_si128(xmask, dv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), u);
            return;
        }
    }
    u16x8 alo{}, ahi{};
    if constexpr (SA) {
        // Each pixel's alpha word copied over its four lanes.
        alo = (u16x8)_mm_shufflehi_epi16(_mm_shufflelo_epi16((__m128i)slo, 0xFF), 0xFF);
        ahi = (u16x8)_mm_shufflehi_epi16(_mm_shufflelo_epi16((__m128i)shi, 0xFF), 0xFF);
    }
    BlendLanes<MODE, SA, FULL>(dlo, slo, alo, al);
    BlendLanes<MODE, SA, FULL>(dhi, shi, ahi, al);
    __m128i r = _mm_packus_epi16((__m128i)dlo, (__m128i)dhi);
    // The fourth byte and skipped pixels keep the target's bytes.
    __m128i keep = xmask;
    if constexpr (MODE == BLEND_COLOR_KEY)
        keep = _mm_or_si128(keep, _mm_cmpeq_epi32(_mm_and_si128(sv, _mm_set1_epi32(0x00FFFFFF)), keyv));
    else if constexpr (SA)
        keep = _mm_or_si128(keep, _mm_cmpeq_epi32(_mm_and_si128(sv, xmask), zero));
    r = _mm_or_si128(_mm_andnot_si128(keep, r), _mm_and_si128(keep, dv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), r);
}

template <int MODE, bool SA, bool FULL>
SOLVANE_AVX2 inline void Avx2Step32(uint8_t* dp, const uint8_t* sp, const u16x16& al, __m256i keyv) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i xmask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
    if constexpr (kSkipsTransparent<MODE, SA>) {
        if (_mm256_testz_si256(sv, xmask)) return;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
    // Unpacking works within each 128-bit half: the low lanes get pixels 0, 1, 4, 5 and the high
    // lanes 2, 3, 6, 7, and the pack puts them back in order.
    u16x16 dlo = (u16x16)_mm256_unpacklo_epi8(dv, zero), dhi = (u16x16)_mm256_unpackhi_epi8(dv, zero);
    const u16x16 slo = (u16x16)_mm256_unpacklo_epi8(sv, zero), shi = (u16x16)_mm256_unpackhi_epi8(sv, zero);
    if constexpr (kShortensOpaque<MODE, SA>) {
        if (_mm256_testc_si256(sv, xmask)) {
            __m256i u = sv;
            if constexpr (!FULL) {
                LerpInto(dlo, slo, al);
                LerpInto(dhi, shi, al);
                u = _mm256_packus_epi16((__m256i)dlo, (__m256i)dhi);
            }
            u = _mm256_sub_epi8(u, _mm256_min_epu8(_mm256_subs_epu8(u, dv), _mm256_set1_epi8(1)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_blendv_epi8(u, dv, xmask));
            return;
        }
    }
    u16x16 alo{}, ahi{};
    if constexpr (SA) {
        // Each pixel's alpha byte spread over its four 16-bit lanes, straight from the bytes.
        const __m256i lo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3,
                                            -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
        const __m256i hi = _mm256_add_epi8(lo, _mm256_set1_epi16(8));
        alo = (u16x16)_mm256_shuffle_epi8(sv, lo);
        ahi = (u16x16)_mm256_shuffle_epi8(sv, hi);
    }
    BlendLanes<MODE, SA, FULL>(dlo, slo, alo, al);
    BlendLanes<MODE, SA, FULL>(dhi, shi, ahi, al);
    const __m256i r = _mm256_packus_epi16((__m256i)dlo, (__m256i)dhi);
    __m256i keep = xmask;
    if constexpr (MODE == BLEND_COLOR_KEY)
        keep = _mm256_or_si256(keep,
                               _mm256_cmpeq_epi32(_mm256_and_si256(sv, _mm256_set1_epi32(0x00FFFFFF)), keyv));
    else if constexpr (SA)
        keep = _mm256_or_si256(keep, _mm256_cmpeq_epi32(_mm256_and_si256(sv, xmask), zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_blendv_epi8(r, dv, keep));
}

template <int MODE, bool SA, bool FULL>
void Sse2Row32(uint8_t* d, const uint8_t* s, int n, int al, uint32_t key) {
    if constexpr (MODE == BLEND_NORMAL && !SA && FULL) {
        std::memmove(d, s, size_t(n) * 4);
    } else {
        const u16x8 alv = u16x8{} + uint16_t(al);
        const __m128i keyv = _mm_set1_epi32(int(key));
        int i = 0;
        for (; i + 4 <= n; i += 4)
            Sse2Step32<MODE, SA, FULL>(d + 4 * i, s + 4 * i, alv, keyv);
        if (i < n) {
            // The last one to three pixels go through the same lanes from a padded copy.
            uint8_t bd[16] = {}, bs[16] = {};
            const size_t bytes = size_t(n - i) * 4;
            std::memcpy(bd, d + 4 * i, bytes);
            std::memcpy(bs, s + 4 * i, bytes);
            Sse2Step32<MODE, SA, FULL>(bd, bs, alv, keyv);
            std::memcpy(d + 4 * i, bd, bytes);
        }
    }
}

template <int MODE, bool SA, bool FULL>
SOLVANE_AVX2 void Avx2Row32(uint8_t* d, const uint8_t* s, int n, int al, uint32_t key) {
    if constexpr (MODE == BLEND_NORMAL && !SA && FULL) {
        std::memmove(d, s, size_t(n) * 4);
    } else {
        const u16x16 alv = u16x16{} + uint16_t(al);
        const __m256i keyv = _mm256_set1_epi32(int(key));
        int i = 0;
        for (; i + 8 <= n; i += 8)
            Avx2Step32<MODE, SA, FULL>(d + 4 * i, s + 4 * i, alv, keyv);
        if (i < n) {
            // The last one to seven pixels go through the same lanes from a padded copy.
            uint8_t bd[32] = {}, bs[32] = {};
            const size_t bytes = size_t(n - i) * 4;
            std::memcpy(bd, d + 4 * i, bytes);
            std::memcpy(bs, s + 4 * i, bytes);
            Avx2Step32<MODE, SA, FULL>(bd, bs, alv, keyv);
            std::memcpy(d + 4 * i, bd, bytes);
        }
    }
}

#undef SOLVANE_AVX2

// Tables indexed [mode][source has alpha][alpha == 255].
using RowTable = RowFn[5][2][2];
#define SOLVANE_ROW_ENTRY(F, M)                    \
    {                                              \
        {F<M, false, false>, F<M, false, true>}, { \
            F<M, true, false>, F<M, true, true>    \
        }                                          \
    }
#define SOLVANE_ROW_TABLE(F)                                                                                \
    {                                                                                                       \
        SOLVANE_ROW_ENTRY(F, 0), SOLVANE_ROW_ENTRY(F, 1), SOLVANE_ROW_ENTRY(F, 2), SOLVANE_ROW_ENTRY(F, 3), \
            SOLVANE_ROW_ENTRY(F, 4)                                                                         \
    }

const RowTable kRef32 = SOLVANE_ROW_TABLE(RefRow32);
const RowTable kRefA = SOLVANE_ROW_TABLE(RefRowA);
const RowTable kSse2Rows32 = SOLVANE_ROW_TABLE(Sse2Row32);
const RowTable kAvx2Rows32 = SOLVANE_ROW_TABLE(Avx2Row32);

#undef SOLVANE_ROW_TABLE
#undef SOLVANE_ROW_ENTRY

bool CpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

const RowTable* WidestTable32() {
    return CpuHasAvx2() ? &kAvx2Rows32 : &kSse2Rows32;
}

// The fast kernels for 32-bit targets, picked once from the processor and changed only by
// SetBlendKernels.
std::atomic<const RowTable*>& FastTable32() {
    static std::atomic<const RowTable*> table{WidestTable32()};
    return table;
}

void BlendWith(bool fast, ISurface& target, int dx, int dy, ISurface& source, int sx, int sy, int w, int h,
               int mode, int alpha, uint32_t colorKey, bool sourceHasAlpha) {
    if (mode < 0 || mode > 4) return;
    const int tbits = target.GetPixelBits();
    if (tbits != ISurface::BITS_32 && tbits != ISurface::BITS_32_ALPHA) return;
    if (ISurface::BytesPerPixel(source.GetPixelBits()) != 4 || target.GetBytesPerPixel() != 4 ||
        source.GetBytesPerPixel() != 4)
        return;
    // Clip the block to both surfaces in 64 bits, so that no argument can overflow.
    int64_t x0 = dx, y0 = dy, u0 = sx, v0 = sy, bw = w, bh = h;
    if (x0 < 0) u0 -= x0, bw += x0, x0 = 0;
    if (y0 < 0) v0 -= y0, bh += y0, y0 = 0;
    if (u0 < 0) x0 -= u0, bw += u0, u0 = 0;
    if (v0 < 0) y0 -= v0, bh += v0, v0 = 0;
    bw = std::min({bw, int64_t(target.GetWidth()) - x0, int64_t(source.GetWidth()) - u0});
    bh = std::min({bh, int64_t(target.GetHeight()) - y0, int64_t(source.GetHeight()) - v0});
    if (bw <= 0 || bh <= 0) return;

    alpha = std::clamp(alpha, 0, 255);
    const int sa = sourceHasAlpha ? 1 : 0, full = alpha == 255 ? 1 : 0;
    RowFn row = nullptr;
    if (tbits == ISurface::BITS_32)
        row =
            fast ? (*FastTable32().load(std::memory_order_relaxed))[mode][sa][full] : kRef32[mode][sa][full];
    else
        row = kRefA[mode][sa][full];  // the straight loops of the reference are this target's path
    const uint32_t key = colorKey & 0xFFFFFFu;

    target.Lock();
    if (&source != &target) source.Lock();
    for (int64_t y = 0; y < bh; ++y) {
        uint8_t* dl = target.GetLine(int(y0 + y));
        const uint8_t* sl = source.GetLine(int(v0 + y));
        if (!dl || !sl) break;
        row(dl + x0 * 4, sl + u0 * 4, int(bw), alpha, key);
    }
    if (&source != &target) source.Unlock();
    target.Unlock();
}

}  // namespace

void BlendRect(ISurface& target, int dx, int dy, ISurface& source, int sx, int sy, int w, int h, int mode,
               int alpha, uint32_t colorKey, bool sourceHasAlpha) {
    BlendWith(true, target, dx, dy, source, sx, sy, w, h, mode, alpha, colorKey, sourceHasAlpha);
}

void BlendRectReference(ISurface& target, int dx, int dy, ISurface& source, int sx, int sy, int w, int h,
                        int mode, int alpha, uint32_t colorKey, bool sourceHasAlpha) {
    BlendWith(false, target, dx, dy, source, sx, sy, w, h, mode, alpha, colorKey, sourceHasAlpha);
}

bool SetBlendKernels(BlendKernels kernels) {
    const RowTable* table = WidestTable32();
    if (kernels == BlendKernels::SSE2) {
        table = &kSse2Rows32;
    } else if (kernels == BlendKernels::AVX2) {
        if (!CpuHasAvx2()) return false;
        table = &kAvx2Rows32;
    }
    FastTable32().store(table, std::memory_order_relaxed);
    return true;
}

}  // namespace solvane
