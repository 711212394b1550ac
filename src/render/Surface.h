// Pixel surfaces: the interface every renderer's surfaces share and the in-memory surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/Geometry.h"

namespace solvane {

class ISurface {
public:
    enum PIXEL_BITS {
        BITS_8 = 0,         // one 8-bit channel (masks, grey rule images)
        BITS_32 = 1,        // B, G, R, X in memory; the fourth byte has no meaning
        BITS_32_ALPHA = 2,  // B, G, R, A in memory, straight alpha
    };
    enum FLAGS { FLAG_RENDER_TARGET = 1 };
    // The largest side and pixel count any surface may have: far above any screen or image a game
    // uses, low enough that width * height * 4 can never overflow.
    static constexpr int MAX_SIDE = 32768;
    static constexpr int64_t MAX_PIXELS = int64_t{1} << 28;

    virtual ~ISurface() = default;
    // True on failure: an unknown pixel kind, a size outside 1..MAX_SIDE or too many pixels, or no
    // memory. Then no buffer is held. New pixels are cleared to zero.
    [[nodiscard]] virtual bool Create(int width, int height, int pixelBits, int flags) = 0;
    // As Create, for a caller that writes every byte of every row next (a decoder): the pixels
    // may hold anything until then, which spares clearing memory that is overwritten at once.
    [[nodiscard]] virtual bool CreateForOverwrite(int width, int height, int pixelBits, int flags) {
        return Create(width, height, pixelBits, flags);
    }
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetPixelBits() const = 0;
    virtual int GetFlags() const = 0;
    virtual int GetBytesPerPixel() const = 0;
    virtual int GetPitch() const = 0;
    virtual size_t GetByteSize() const = 0;
    virtual void Lock() {}
    virtual void Unlock() {}
    // Null when there are no pixels or y is outside the surface.
    virtual uint8_t* GetLine(int y) = 0;
    // 0xFFFFFFFF when there are no pixels or the point is outside.
    virtual uint32_t GetPixel(const TPoint<int>& p) = 0;
    virtual void Fill(uint32_t value) = 0;
    virtual void Clear() = 0;

    // Bytes per pixel of a kind, 0 for an unknown kind.
    static int BytesPerPixel(int pixelBits);
    // The byte size of a surface, false when the kind or size is not allowed.
    static bool CheckedByteSize(int width, int height, int pixelBits, size_t& bytes);
};

// Pixel memory is taken zeroed from calloc, which knows when the system's pages are zero already:
// a large surface that is never drawn on (a transition's, before the first transition) then costs
// neither the time to clear it nor resident memory. Memory that is overwritten at once comes from
// malloc, which clears nothing even when it reuses freed memory.
struct CPixelMemoryFree {
    void operator()(uint8_t* pixels) const { std::free(pixels); }
};
using PixelMemory = std::unique_ptr<uint8_t[], CPixelMemoryFree>;

class CSurface : public ISurface {
public:
    CSurface() = default;
    explicit CSurface(int presetPixelBits) : m_pixelBits(presetPixelBits) {}
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    [[nodiscard]] bool Create(int width, int height, int pixelBits, int flags) override;
    // Goes through Create, so that a derived surface's Create still runs; only the memory it takes
    // is left uncleared.
    [[nodiscard]] bool CreateForOverwrite(int width, int height, int pixelBits, int flags) override;
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetPixelBits() const override { return m_pixelBits; }
    int GetFlags() const override { return m_flags; }
    int GetBytesPerPixel() const override { return m_pixelBits == BITS_8 ? 1 : 4; }
    int GetPitch() const override { return GetBytesPerPixel() * m_width; }
    size_t GetByteSize() const override {
        return size_t(GetBytesPerPixel()) * size_t(m_height) * size_t(m_width);
    }
    uint8_t* GetLine(int y) override;
    uint32_t GetPixel(const TPoint<int>& p) override;
    void Fill(uint32_t value) override;
    void Clear() override;

    uint8_t* Pixels() { return m_pixels.get(); }

protected:
    // Takes `pixels` (may be null) as the surface's memory: a render target whose pixels live on
    // the GPU has a size and a format but no memory here.
    void Adopt(PixelMemory pixels, int width, int height, int pixelBits);

private:
    PixelMemory m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_pixelBits = BITS_32;
    int m_flags = 0;
    bool m_overwrite = false;  // set only while CreateForOverwrite runs
};

using SurfacePtr = std::shared_ptr<ISurface>;

}  // namespace solvane
