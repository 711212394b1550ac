// Shared by the GPU renderer tests: making a renderer off screen (or skipping when this machine
// has no OpenGL 3.3, or failing where CI demands it), painting test images, and comparing two pictures within
// a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "display/DisplayObject.h"
#include "platform/Window.h"
#include "render/Surface.h"
#include "render/opengl/GpuRenderer.h"
#include "render/software/SoftwareRenderer.h"
#include "support/GlRequired.h"

namespace solvane::test {

// A GPU renderer bound to `window`, or null with the reason.
inline std::shared_ptr<CGpuRenderer> MakeGpuRenderer(IWindow& window, std::string& why) {
    auto renderer = std::make_shared<CGpuRenderer>("offscreen");
    if (renderer->Initialize(&window)) {
        why = renderer->GetError();
        return nullptr;
    }
    return renderer;
}

// The GPU renderer and the software reference, both bound to one headless window; the test is
// skipped where no OpenGL 3.3 context can be had (failed under SOLVANE_REQUIRE_GL).
class CGpuAndSoftwareTest : public ::testing::Test {
protected:
    CGpuAndSoftwareTest(int width, int height) : m_window(width, height) {}
    void SetUp() override {
        std::string why;
        m_gpu = MakeGpuRenderer(m_window, why);
        if (!m_gpu) SOLVANE_WITHOUT_GL(why);
        ASSERT_FALSE(m_soft->Initialize(&m_window));
    }

    CHeadlessWindow m_window;
    std::shared_ptr<CGpuRenderer> m_gpu;
    std::shared_ptr<CGdiRenderer> m_soft = std::make_shared<CGdiRenderer>();
};

// A surface of `renderer` filled from a formula giving 0xAARRGGBB (or the grey level for BITS_8).
inline SurfacePtr Paint(IGraphicsRenderer& renderer, int w, int h, int bits,
                        const std::function<uint32_t(int, int)>& colour) {
    SurfacePtr s = renderer.CreateSurface();
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    s->Lock();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s->GetLine(y);
        for (int x = 0; row && x < w; ++x) {
            const uint32_t c = colour(x, y);
            if (bits == ISurface::BITS_8)
                row[x] = uint8_t(c);
            else
                std::memcpy(row + 4 * x, &c, 4);
        }
    }
    s->Unlock();
    return s;
}

// A 24 x 20 test image: colour ramps, a magenta checker for the key, and alpha columns of 0, 128
// and 255; the fourth byte of a BITS_32 image is junk that must not matter.
inline uint32_t Sprite(int x, int y, int bits = ISurface::BITS_32_ALPHA) {
    uint32_t rgb = uint32_t(255 - x * 8) << 16 | uint32_t(y * 12) << 8 | uint32_t(x * 10);
    if ((x / 6 + y / 5) % 2) rgb = 0xFF00FF;
    uint32_t a = x < 4 ? 0 : x < 8 ? 128 : 255;
    if (bits == ISurface::BITS_32) a = 0x40;
    return a << 24 | rgb;
}

// A grey ramp over the sprite's size, for masks and rules.
inline uint32_t Ramp(int x, int y) {
    return uint32_t((x + y) * 255 / (24 + 20 - 2));
}

// Compares B, G, R (and A for BITS_32_ALPHA) of two surfaces of one size within `tolerance`.
inline ::testing::AssertionResult NearlyEqual(ISurface& actual, ISurface& expected, int tolerance) {
    if (actual.GetWidth() != expected.GetWidth() || actual.GetHeight() != expected.GetHeight() ||
        actual.GetWidth() < 1)
        return ::testing::AssertionFailure()
               << "size " << actual.GetWidth() << "x" << actual.GetHeight() << ", expected "
               << expected.GetWidth() << "x" << expected.GetHeight();
    const int channels = expected.GetPixelBits() == ISurface::BITS_32_ALPHA ? 4 : 3;
    int bad = 0, worst = 0, firstX = -1, firstY = -1;
    actual.Lock();
    expected.Lock();
    for (int y = 0; y < expected.GetHeight(); ++y) {
        const uint8_t* a = actual.GetLine(y);
        const uint8_t* e = expected.GetLine(y);
        if (!a || !e) return ::testing::AssertionFailure() << "row " << y << " is not readable";
        for (int x = 0; x < expected.GetWidth(); ++x) {
            int d = 0;
            for (int c = 0; c < channels; ++c)
                d = std::max(d, std::abs(int(a[x * 4 + c]) - int(e[x * 4 + c])));
            if (d <= tolerance) continue;
            if (bad++ == 0) firstX = x, firstY = y;
            worst = std::max(worst, d);
        }
    }
    actual.Unlock();
    expected.Unlock();
    if (bad == 0) return ::testing::AssertionSuccess();
    const uint32_t got = actual.GetPixel({firstX, firstY}), want = expected.GetPixel({firstX, firstY});
    return ::testing::AssertionFailure()
           << bad << " pixels differ by more than " << tolerance << " (worst " << worst << "), first at ("
           << firstX << ", " << firstY << "): 0x" << std::hex << got << " instead of 0x" << want;
}

// How far two pictures of one size are apart: the largest channel difference (B, G, R) and the
// number of pixels differing by more than `tolerance`.
struct TDifference {
    int worst = 0;
    int64_t beyond = 0;
    int64_t pixels = 0;
};

inline TDifference Difference(ISurface& actual, ISurface& expected, int tolerance) {
    TDifference r;
    if (actual.GetWidth() != expected.GetWidth() || actual.GetHeight() != expected.GetHeight()) {
        r.worst = 256;
        return r;
    }
    for (int y = 0; y < expected.GetHeight(); ++y) {
        const uint8_t* a = actual.GetLine(y);
        const uint8_t* e = expected.GetLine(y);
        if (!a || !e) {
            r.worst = 256;
            return r;
        }
        for (int x = 0; x < expected.GetWidth(); ++x, ++r.pixels) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(a[x * 4 + c]) - int(e[x * 4 + c])));
            r.worst = std::max(r.worst, d);
            r.beyond += d > tolerance;
        }
    }
    return r;
}

}  // namespace solvane::test
