// The software renderer: binding to the window, render targets, capture, presentation and the
// objects it makes.
#include "render/software/SoftwareRenderer.h"

#include <gtest/gtest.h>

#include "display/Layer.h"
#include "platform/Window.h"
#include "render/software/LayerDraw.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

// A window whose client area is empty while it is minimised.
class CMinimisedWindow : public IWindow {
public:
    // restorable decides whether Restore brings the window out of its minimised state.
    explicit CMinimisedWindow(bool restorable) : m_restorable(restorable) {}
    // The client area is 8 x 4 once restored and 0 x 0 while minimised.
    int GetClientWidth() const override { return m_minimised ? 0 : 8; }
    int GetClientHeight() const override { return m_minimised ? 0 : 4; }
    bool IsMinimized() const override { return m_minimised; }
    // A window that isn't restorable stays minimised after Restore.
    void Restore() override { m_minimised = !m_restorable; }
    // Each LockFrame call is counted in presented; the frame itself is never filled.
    bool LockFrame(TWindowFrame&) override {
        ++presented;
        return true;
    }
    void PresentFrame(const TFrameRows*, int) override {}
    int presented = 0;

private:
    bool m_restorable;
    bool m_minimised = true;
};

TEST(SoftwareRendererTest, BindsToTheClientAreaAndPresents) {
    CHeadlessWindow window(7, 3);
    auto renderer = std::make_shared<CGdiRenderer>();
    // Initialize returns false on success, as the ASSERT_FALSE calls throughout rely on.
    ASSERT_FALSE(renderer->Initialize(&window));
    EXPECT_EQ(renderer->GetWidth(), 7);
    EXPECT_EQ(renderer->GetHeight(), 3);
    EXPECT_EQ(renderer->GetPixelBits(), ISurface::BITS_32);
    // With no render target set, the renderer's own back buffer is the target.
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));
    renderer->Fill(0x12345678);
    renderer->ClearScreen();
    // ClearScreen overrides the earlier Fill, leaving zero.
    EXPECT_EQ(renderer->GetPixel({6, 2}), 0u);
    renderer->BeginScene();
    renderer->EndScene();
    // One BeginScene and EndScene pair presents exactly one frame to the window.
    EXPECT_EQ(window.PresentedFrames(), 1);
}

TEST(SoftwareRendererTest, MinimisedWindowIsRestoredOrFails) {
    CMinimisedWindow restorable(true);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&restorable));
    // The restorable window is restored during Initialize, so the renderer binds to its 8-pixel
    // width.
    EXPECT_EQ(renderer->GetWidth(), 8);

    // Without a back buffer nothing draws, captures or presents, and no memory is touched.
    CMinimisedWindow stuck(false);
    // A window that stays minimised makes Initialize return true and leaves the width 0; a null
    // window also returns true.
    EXPECT_TRUE(renderer->Initialize(&stuck));
    EXPECT_EQ(renderer->GetWidth(), 0);
    EXPECT_TRUE(renderer->Initialize(nullptr));
    CSurface image;
    ASSERT_FALSE(image.Create(2, 2, ISurface::BITS_32, 0));
    CLayerDrawInput in;
    in.image = &image;
    CLayerDrawCache cache;
    // Each of the following calls runs against a renderer that has no back buffer.
    DrawLayerImage(*renderer, in, cache);
    renderer->ClearScreen();
    CSurface capture;
    renderer->CaptureScreen(capture);
    EXPECT_EQ(capture.GetWidth(), 0);
    renderer->EndScene();
    EXPECT_EQ(stuck.presented, 0);
}

TEST(SoftwareRendererTest, RenderTargetsAndCapture) {
    CHeadlessWindow window(4, 2);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    renderer->Fill(0xFF0A0B0C);

    auto target = renderer->CreateSurface();
    // A freshly made surface already reports 32-bit alpha pixels before Create is called.
    EXPECT_EQ(target->GetPixelBits(), ISurface::BITS_32_ALPHA);
    ASSERT_FALSE(target->Create(3, 3, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
    ISurface* raw = target.get();
    renderer->SetRenderTarget(target);
    // The renderer holds shared ownership, so the raw pointer stays valid after the local
    // reference is dropped.
    target.reset();  // the renderer keeps its target alive
    EXPECT_EQ(renderer->GetRenderTarget(), raw);
    EXPECT_EQ(renderer->GetRenderTargetPtr().get(), raw);
    // Passing nullptr switches back to the renderer's own back buffer.
    renderer->SetRenderTarget(nullptr);
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));
    EXPECT_EQ(renderer->GetRenderTargetPtr().get(), static_cast<ISurface*>(renderer.get()));

    CSurface capture;
    // The capture starts as a 1 x 1 8-bit surface; CaptureScreen replaces its size, format and
    // flags with the back buffer's.
    ASSERT_FALSE(capture.Create(1, 1, ISurface::BITS_8, 0));
    renderer->CaptureScreen(capture);
    EXPECT_EQ(capture.GetWidth(), 4);
    EXPECT_EQ(capture.GetHeight(), 2);
    EXPECT_EQ(capture.GetPixelBits(), ISurface::BITS_32);
    EXPECT_EQ(capture.GetFlags(), 0);
    // The filled colour comes back unchanged, including its 0xFF fourth byte.
    EXPECT_EQ(capture.GetPixel({3, 1}), 0xFF0A0B0Cu);
}

TEST(SoftwareRendererTest, EffectsLayersAndDrawMode) {
    CHeadlessWindow window(2, 2);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    // The set call returns true and the stored effect source stays empty.
    EXPECT_TRUE(renderer->SetEffectSource("anything"));
    EXPECT_EQ(renderer->GetEffectSource(), "");
    EXPECT_EQ(renderer->GetDrawMode(), IGraphicsRenderer::DRAW_BLEND);
    renderer->SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
    EXPECT_EQ(renderer->GetDrawMode(), IGraphicsRenderer::DRAW_REPLACE);
    // The use count taken before the layer is made shows that creating a layer through the context
    // adds a reference to the renderer.
    const long before = renderer.use_count();
    auto layer = test::MakeContext(renderer)->CreateLayer();
    ASSERT_TRUE(layer);
    EXPECT_GT(renderer.use_count(), before);  // the layer holds the renderer
}

}  // namespace
}  // namespace solvane
