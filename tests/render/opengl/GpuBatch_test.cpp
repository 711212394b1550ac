// Batched layer quads: a frame whose layers switch images, blend modes and targets must come out
// exactly as when every quad is drawn on its own, and anything that reads, edits or deletes
// pixels in the middle of a batch must see (or keep) the quads queued before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/SurfaceLayer.h"
#include "platform/Window.h"
#include "render/opengl/GlDevice.h"
#include "render/opengl/GpuRenderer.h"
#include "render/opengl/GpuTestSupport.h"
#include "render/software/SoftwareRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr int W = 64;
constexpr int H = 48;

using test::Paint;
using test::Ramp;
using test::Sprite;

using D = IDisplayObject;

// One layer of the mixed frame. Consecutive entries share an image, differ in it, or differ only
// in what the quad carries (opacity, key, mask, transform), so runs break and continue.
struct TLayer {
    int image;  // 0: alpha sprite, 1: opaque sprite, 2: the render target
    float x, y;
    int mode = D::MODE_NORMAL;
    float alpha = 1;
    bool mask = false;
    float rotate = 0;
    bool intoTarget = false;
};

const TLayer kMixed[] = {
    {0, 0, 0},
    {0, 10, 6},
    {0, 20, 12, D::MODE_ADD},
    {1, 5, 20},
    {0, 15, 10, D::MODE_NORMAL, 0.5f},
    {0, 18, 14, D::MODE_COLORKEY},
    {1, 30, 5, D::MODE_MULTIPLY},
    {1, 34, 8, D::MODE_SCREEN},
    {1, 40, 25, D::MODE_COLORKEY, 0.6f},
    {0, 36, 20, D::MODE_COLORKEY},
    {0, 8, 28, D::MODE_NORMAL, 1, true},
    {0, 12, 26},
    {0, 4, 4, D::MODE_NORMAL, 1, false, 0, true},
    {1, 10, 8, D::MODE_ADD, 1, false, 0, true},
    {0, 2, 12, D::MODE_NORMAL, 0.7f, false, 0, true},
    {2, 30, 22},
    {0, 44, 2},
    {0, 50, 4, D::MODE_NORMAL, 1, false, 20},
    {1, 46, 30, D::MODE_NORMAL, 0.8f},
    {0, 48, 28, D::MODE_NORMAL, 1, false, 0, true},  // into the target after it was drawn
};

class GpuBatchTest : public test::CGpuAndSoftwareTest {
protected:
    GpuBatchTest() : CGpuAndSoftwareTest(W, H) {}

    // Draws kMixed on `renderer` and returns the captured frame. `unbatched` draws every quad on
    // its own (GPU only); `highest` gets the most quads that were waiting at once.
    std::shared_ptr<CSurface> Mixed(IGraphicsRenderer& renderer, bool unbatched, size_t* highest = nullptr) {
        CGlDevice* device = &renderer == m_gpu.get() ? m_gpu->GetDevice().get() : nullptr;
        const SurfacePtr images[2] = {
            Paint(renderer, 24, 20, ISurface::BITS_32_ALPHA, [](int x, int y) { return Sprite(x, y); }),
            Paint(renderer, 24, 20, ISurface::BITS_32,
                  [](int x, int y) { return Sprite(x, y, ISurface::BITS_32); })};
        const SurfacePtr mask = Paint(renderer, 24, 20, ISurface::BITS_8, Ramp);
        SurfacePtr target = renderer.CreateSurface();
        EXPECT_FALSE(target->Create(32, 24, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET));
        target->Fill(0xFF203040u);
        auto back = test::NewLayer(renderer);
        back->SetImage(Paint(renderer, W, H, ISurface::BITS_32, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x60;
        }));
        std::vector<std::shared_ptr<ILayer>> layers;
        for (const TLayer& l : kMixed) {
            auto layer = test::NewLayer(renderer);
            layer->SetImage(l.image == 2 ? target : images[l.image]);
            layer->SetLeft(l.x);
            layer->SetTop(l.y);
            layer->SetLayerMode(l.mode);
            layer->SetAlpha(l.alpha);
            layer->SetColorKey(0xFF00FF);
            if (l.mask) layer->SetMask(mask);
            layer->SetRotate(l.rotate);
            layers.push_back(layer);
        }
        renderer.BeginScene();
        renderer.ClearScreen();
        back->Draw(CMatrix2D(), 1);
        for (size_t i = 0; i < layers.size(); ++i) {
            renderer.SetRenderTarget(kMixed[i].intoTarget ? target : nullptr);
            layers[i]->Draw(CMatrix2D(), 1);
            if (device && highest) *highest = std::max(*highest, device->QueuedQuads());
            if (device && unbatched) device->FlushQuads();
        }
        renderer.SetRenderTarget(nullptr);
        renderer.EndScene();
        auto frame = std::make_shared<CSurface>();
        renderer.CaptureScreen(*frame);
        return frame;
    }
};

TEST_F(GpuBatchTest, MixedFrameMatchesUnbatchedDrawingAndSoftware) {
    size_t highest = 0;
    auto batched = Mixed(*m_gpu, false, &highest);
    auto unbatched = Mixed(*m_gpu, true);
    auto soft = Mixed(*m_soft, false);
    EXPECT_TRUE(test::NearlyEqual(*batched, *unbatched, 0));
    EXPECT_TRUE(test::NearlyEqual(*batched, *soft, 2));
    // The first layers share image and blending: they did wait for one draw together.
    EXPECT_GE(highest, 2u);
}

// Something done between two layers that must not overtake the first one's quad.
struct TInterruption {
    const char* name;
    int what;
};
enum { READ_TARGET_PIXEL, LOCK_TARGET_ROWS, CAPTURE_MID_SCENE, EDIT_IMAGE, DROP_IMAGE, FILL_TARGET };

TEST_F(GpuBatchTest, WorkBetweenQueuedQuadsSeesThemInOrder) {
    const TInterruption cases[] = {
        {"a render target's pixel read", READ_TARGET_PIXEL},
        {"a render target's rows locked", LOCK_TARGET_ROWS},
        {"the frame captured before the scene ends", CAPTURE_MID_SCENE},
        {"the image edited", EDIT_IMAGE},
        {"the image dropped", DROP_IMAGE},
        {"the render target filled", FILL_TARGET},
    };
    for (const TInterruption& c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr target = m_gpu->CreateSurface();
        ASSERT_FALSE(target->Create(W, H, ISurface::BITS_32, ISurface::FLAG_RENDER_TARGET));
        const bool intoTarget =
            c.what == READ_TARGET_PIXEL || c.what == LOCK_TARGET_ROWS || c.what == FILL_TARGET;
        SurfacePtr image = Paint(*m_gpu, 8, 8, ISurface::BITS_32, [](int, int) { return 0xFF0000FFu; });
        auto first = test::MakeContext(m_gpu)->CreateLayer();
        first->SetImage(image);
        auto second = test::MakeContext(m_gpu)->CreateLayer();
        second->SetImage(image);
        second->SetLeft(16);
        m_gpu->BeginScene();
        m_gpu->ClearScreen();
        m_gpu->SetRenderTarget(intoTarget ? target : nullptr);
        first->Draw(CMatrix2D(), 1);
        ASSERT_EQ(m_gpu->GetDevice()->QueuedQuads(), 1u);
        uint32_t seen = 0;
        switch (c.what) {
            case READ_TARGET_PIXEL:
                seen = target->GetPixel({2, 2});
                break;
            case LOCK_TARGET_ROWS: {
                target->Lock();
                const uint8_t* row = target->GetLine(2);
                if (row) std::memcpy(&seen, row + 8, 4);
                target->Unlock();
                break;
            }
            case CAPTURE_MID_SCENE: {
                CSurface frame;
                m_gpu->CaptureScreen(frame);
                seen = frame.GetPixel({2, 2});
                break;
            }
            case EDIT_IMAGE:
                image->Fill(0xFF00FF00u);
                break;
            case DROP_IMAGE:
                // The layers held the last references: the texture goes while its quad waits.
                first->SetImage(nullptr);
                second->SetImage(nullptr);
                image.reset();
                break;
            case FILL_TARGET:
                target->Fill(0xFFFFFFFFu);
                break;
        }
        if (c.what != DROP_IMAGE) second->Draw(CMatrix2D(), 1);
        m_gpu->SetRenderTarget(nullptr);
        m_gpu->EndScene();
        if (c.what == READ_TARGET_PIXEL || c.what == LOCK_TARGET_ROWS || c.what == CAPTURE_MID_SCENE) {
            EXPECT_EQ(seen & 0xFFFFFF, 0x0000FFu);
        }
        CSurface frame;
        m_gpu->CaptureScreen(frame);
        ISurface& result = intoTarget ? *target : static_cast<ISurface&>(frame);
        // The first quad as it was queued (filled over for FILL_TARGET), the second after the work.
        const uint32_t firstWant = c.what == FILL_TARGET ? 0xFFFFFFu : 0x0000FFu;
        const uint32_t secondWant = c.what == EDIT_IMAGE ? 0x00FF00u : c.what == DROP_IMAGE ? 0u : 0x0000FFu;
        EXPECT_EQ(result.GetPixel({2, 2}) & 0xFFFFFF, firstWant);
        EXPECT_EQ(result.GetPixel({18, 2}) & 0xFFFFFF, secondWant);
    }
}

TEST(GpuBatchSizeTest, ABatchLargerThanItsBufferIsDrawnInParts) {
    // More quads of one image than the batch holds, one pixel each: all of them land, none is
    // lost at the seam.
    constexpr int side = 80;
    CHeadlessWindow window(side, side);
    std::string why;
    auto gpu = test::MakeGpuRenderer(window, why);
    if (!gpu) SOLVANE_WITHOUT_GL(why);
    const int count = int(CGlDevice::MAX_BATCH_QUADS) + side * 2 + 5;
    ASSERT_LE(count, side * side);
    SurfacePtr dot = Paint(*gpu, 1, 1, ISurface::BITS_32, [](int, int) { return 0xFF10E020u; });
    std::vector<std::shared_ptr<ILayer>> layers;
    for (int i = 0; i < count; ++i) {
        auto layer = test::MakeContext(gpu)->CreateLayer();
        layer->SetImage(dot);
        layer->SetLeft(float(i % side));
        layer->SetTop(float(i / side));
        layers.push_back(layer);
    }
    size_t highest = 0;
    gpu->BeginScene();
    gpu->ClearScreen();
    for (auto& layer : layers) {
        layer->Draw(CMatrix2D(), 1);
        highest = std::max(highest, gpu->GetDevice()->QueuedQuads());
    }
    gpu->EndScene();
    EXPECT_EQ(highest, CGlDevice::MAX_BATCH_QUADS);  // filled up, then drawn and begun anew
    CSurface frame;
    gpu->CaptureScreen(frame);
    int drawn = 0;
    for (int i = 0; i < side * side; ++i)
        drawn += (frame.GetPixel({i % side, i / side}) & 0xFFFFFF) == 0x10E020u;
    EXPECT_EQ(drawn, count);
}

}  // namespace
}  // namespace solvane
