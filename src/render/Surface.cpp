// The in-memory surface: contiguous rows, top row first, no padding.
#include "render/Surface.h"

#include <cstdlib>
#include <cstring>

namespace solvane {

// Both 32-bit kinds take 4 bytes; any other value gives 0, which CheckedByteSize and GetLine treat
// as an unknown kind.
int ISurface::BytesPerPixel(int pixelBits) {
    switch (pixelBits) {
        case BITS_8:
            return 1;
        case BITS_32:
        case BITS_32_ALPHA:
            return 4;
        default:
            return 0;
    }
}

// Each side is checked before the product is taken in 64 bits, so 32768 x 32768 (2^30 pixels) is
// refused against MAX_PIXELS (2^28), though both sides are allowed. On false, bytes is left as it
// was.
bool ISurface::CheckedByteSize(int width, int height, int pixelBits, size_t& bytes) {
    int bpp = BytesPerPixel(pixelBits);
    if (bpp == 0 || width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) return false;
    int64_t pixels = int64_t(width) * int64_t(height);
    if (pixels > MAX_PIXELS) return false;
    bytes = size_t(pixels) * size_t(bpp);
    return true;
}

// The old buffer and size go first, so a failure leaves no pixels; the pixel kind and flags are
// kept even then.
bool CSurface::Create(int width, int height, int pixelBits, int flags) {
    m_pixels.reset();
    m_width = 0;
    m_height = 0;
    m_pixelBits = pixelBits;
    m_flags = flags;
    size_t bytes = 0;
    if (!CheckedByteSize(width, height, pixelBits, bytes)) return true;
    // The choice between calloc and malloc is described above PixelMemory.
    m_pixels.reset(static_cast<uint8_t*>(m_overwrite ? std::malloc(bytes) : std::calloc(bytes, 1)));
    if (!m_pixels) return true;
    m_width = width;
    m_height = height;
    return false;
}

// The flag is set around the virtual Create, so a derived Create still reaches this buffer choice.
bool CSurface::CreateForOverwrite(int width, int height, int pixelBits, int flags) {
    m_overwrite = true;
    const bool failed = Create(width, height, pixelBits, flags);
    m_overwrite = false;
    return failed;
}

void CSurface::Adopt(PixelMemory pixels, int width, int height, int pixelBits) {
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    m_pixelBits = pixelBits;
}

// Rows have no padding: at width 100 and 4 bytes, row 2 starts 800 bytes in.
uint8_t* CSurface::GetLine(int y) {
    if (!m_pixels || y < 0 || y >= m_height || BytesPerPixel(m_pixelBits) == 0) return nullptr;
    return m_pixels.get() + size_t(y) * size_t(GetPitch());
}

uint32_t CSurface::GetPixel(const TPoint<int>& p) {
    uint8_t* line = GetLine(p.y);
    if (!line || p.x < 0 || p.x >= m_width) return 0xFFFFFFFFu;
    int bpp = GetBytesPerPixel();
    uint32_t v = 0;
    std::memcpy(&v, line + size_t(p.x) * bpp, size_t(bpp));
    return v;
}

// An 8-bit surface takes only the low byte of value.
void CSurface::Fill(uint32_t value) {
    if (!m_pixels) return;
    size_t n = size_t(m_width) * size_t(m_height);
    if (m_pixelBits == BITS_8) {
        std::memset(m_pixels.get(), int(value & 0xFF), n);
        return;
    }
    auto* p = reinterpret_cast<uint32_t*>(m_pixels.get());
    for (size_t i = 0; i < n; ++i)
        p[i] = value;
}

void CSurface::Clear() {
    if (m_pixels) std::memset(m_pixels.get(), 0, GetByteSize());
}

}  // namespace solvane
