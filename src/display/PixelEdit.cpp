// Per-pixel edits of a layer image: colour filters computed per byte and blending of an image
// file, with every failure reported as the message the script sees.
#include "display/PixelEdit.h"

#include <algorithm>
#include <cstring>

#include "display/SurfaceUse.h"
#include "render/Blend.h"
#include "render/GraphicsRenderer.h"
#include "render/SurfaceManager.h"

namespace solvane {

namespace {

bool IsColorSurface(const ISurface& s) {
    return s.GetPixelBits() == ISurface::BITS_32 || s.GetPixelBits() == ISurface::BITS_32_ALPHA;
}

// Calls fn(bytes B, G, R, A) for every pixel; false when a row cannot be reached (nothing is
// changed then: every row is checked before the first is edited).
template <typename Fn>
bool ForEachPixel(ISurface& surface, Fn fn) {
    const int w = surface.GetWidth();
    const int h = surface.GetHeight();
    surface.Lock();
    for (int y = 0; y < h; ++y) {
        if (surface.GetLine(y) == nullptr) {
            surface.Unlock();
            return false;
        }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* p = surface.GetLine(y);
        for (int x = 0; x < w; ++x, p += 4)
            fn(p);
    }
    surface.Unlock();
    return true;
}

uint8_t Byte(uint32_t v, int index) {
    return static_cast<uint8_t>(v >> (8 * index));
}

// Single precision on purpose: the results must match byte for byte, and the sum of the weights
// (1.000001) rounds 255 to 255 here.
uint8_t Grey(uint8_t b, uint8_t g, uint8_t r) {
    float v = 0.586611f * static_cast<float>(g) + 0.298912f * static_cast<float>(r) +
              0.114478f * static_cast<float>(b);
    return static_cast<uint8_t>(std::min(static_cast<int>(v), 255));
}

uint8_t SepiaChannel(float weight, float y) {
    return static_cast<uint8_t>(std::min(static_cast<int>(weight * y) >> 8, 255));
}

std::string Blend(ISurface& target, const CPixelEdit& edit, CSurfaceManager* manager) {
    if (!manager) return pixeledit::kFileNotFound;
    const CSurfaceUse use = CSurfaceUse::Acquire(*manager, edit.file);
    const SurfacePtr& loaded = use.get();
    if (!loaded) return pixeledit::kFileNotFound;
    // When the file is the very image being edited, blend from a snapshot so that rows already
    // written are not read again as source.
    SurfacePtr source = loaded;
    if (loaded.get() == &target) source = CopySurface(*loaded);
    if (!source || !IsColorSurface(*source)) return pixeledit::kFileNotFound;
    // Clipped to the image in 64 bits: a script can place the file anywhere.
    const int64_t left = edit.left;
    const int64_t top = edit.top;
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(left + source->GetWidth(), target.GetWidth());
    const int64_t y1 = std::min<int64_t>(top + source->GetHeight(), target.GetHeight());
    if (x0 < x1 && y0 < y1) {
        BlendRect(target, static_cast<int>(x0), static_cast<int>(y0), *source, static_cast<int>(x0 - left),
                  static_cast<int>(y0 - top), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
                  BLEND_NORMAL, 255, 0, source->GetPixelBits() == ISurface::BITS_32_ALPHA);
    }
    return {};
}

}  // namespace

SurfacePtr CopySurface(ISurface& source, IGraphicsRenderer* renderer) {
    const int w = source.GetWidth();
    const int h = source.GetHeight();
    if (w <= 0 || h <= 0) return nullptr;
    SurfacePtr copy = renderer ? renderer->CreateSurface() : std::make_shared<CSurface>();
    if (!copy || copy->Create(w, h, source.GetPixelBits(), 0)) return nullptr;
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(source.GetBytesPerPixel());
    if (copy->GetBytesPerPixel() != source.GetBytesPerPixel()) return nullptr;
    bool ok = true;
    source.Lock();
    copy->Lock();
    for (int y = 0; y < h && ok; ++y) {
        const uint8_t* from = source.GetLine(y);
        uint8_t* to = copy->GetLine(y);
        if (!from || !to) {
            ok = false;
            break;
        }
        std::memcpy(to, from, rowBytes);
    }
    copy->Unlock();
    source.Unlock();
    return ok ? copy : nullptr;
}

std::string EditPixels(ISurface& surface, const CPixelEdit& edit, CSurfaceManager* manager) {
    if (edit.mode <= CPixelEdit::MODE_UNKNOWN || edit.mode > CPixelEdit::MODE_BLEND)
        return pixeledit::kBadMode;
    // An 8-bit mask or a surface without pixels has nothing these operations could mean.
    if (!IsColorSurface(surface) || surface.GetWidth() <= 0 || surface.GetHeight() <= 0)
        return pixeledit::kCannotEdit;
    if (edit.mode == CPixelEdit::MODE_BLEND) return Blend(surface, edit, manager);

    bool done = false;
    if (edit.mode == CPixelEdit::MODE_NEGATIVE) {
        done = ForEachPixel(surface, [](uint8_t* p) {
            p[0] = static_cast<uint8_t>(255 - p[0]);
            p[1] = static_cast<uint8_t>(255 - p[1]);
            p[2] = static_cast<uint8_t>(255 - p[2]);
        });
    } else if (edit.mode == CPixelEdit::MODE_GRAY) {
        done = ForEachPixel(surface, [](uint8_t* p) { p[0] = p[1] = p[2] = Grey(p[0], p[1], p[2]); });
    } else if (edit.mode == CPixelEdit::MODE_SEPIA) {
        done = ForEachPixel(surface, [](uint8_t* p) {
            float y = 0.298912f * static_cast<float>(p[2]) + 0.586611f * static_cast<float>(p[1]) +
                      0.114478f * static_cast<float>(p[0]);
            p[2] = SepiaChannel(240.0f, y);
            p[1] = SepiaChannel(200.0f, y);
            p[0] = SepiaChannel(145.0f, y);
        });
    } else if (edit.mode == CPixelEdit::MODE_ADD) {
        const uint32_t color = edit.color;
        done = ForEachPixel(surface, [color](uint8_t* p) {
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<uint8_t>(std::min(p[i] + Byte(color, i), 255));
        });
    } else {  // multiply
        const uint32_t color = edit.color;
        done = ForEachPixel(surface, [color](uint8_t* p) {
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>(p[i] * Byte(color, i) >> 8);
        });
    }
    return done ? std::string() : std::string(pixeledit::kCannotEdit);
}

}  // namespace solvane
