// Surface layer: size from clip or image, mask acceptance, the pointer hit test, click, rollover,
// rollout and dragging, driven by a hand-set input object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/SurfaceLayer.h"
#include "render/software/SoftwareLayer.h"

namespace solvane {
namespace {

// The pointer and the left button are set directly for each frame.
class CHandInput : public CInputBase {
public:
    // Writes the base class's pointer fields directly; each test sets them before the layer's next
    // Update reads the input.
    void Pointer(float x, float y) {
        m_mouse.x = x;
        m_mouse.y = y;
    }
    // The state goes in exactly as given, so a test can present STATE_PUSHED on two frames running
    // or jump straight to STATE_RELEASED without passing through STATE_HELD.
    void Button(int state) { setRawState(CODE_LBUTTON, state); }
};

// Create is expected to return false on success. The fill then sets every pixel, so with the
// default all four bytes of each pixel are 0xFF and the whole image counts as opaque for the hit
// test.
SurfacePtr MakeSurface(int w, int h, int bits, uint32_t fill = 0xFFFFFFFF) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    s->Fill(fill);
    return s;
}

// Stores v least significant byte first into the four bytes of pixel x. For example, 0x80000000
// leaves bytes 0 to 2 at zero and puts 0x80 in the fourth byte. It assumes four bytes per pixel,
// so it is only used on the 32-bit formats.
void SetPixel(ISurface& s, int x, int y, uint32_t v) {
    uint8_t* row = s.GetLine(y);
    for (int i = 0; i < 4; ++i)
        row[x * 4 + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Draws into one in-memory target; only what a layer's draw pass reaches is real.
class CTargetRenderer : public IGraphicsRenderer {
public:
    // The 4x4 size here must match what GetWidth and GetHeight report, because the draw test reads
    // the pixels back from this surface.
    CTargetRenderer() { EXPECT_FALSE(target.Create(4, 4, ISurface::BITS_32, 0)); }
    bool Initialize(IWindow*) override { return false; }
    void BeginScene() override {}
    void EndScene() override {}
    void ClearScreen() override { target.Clear(); }
    int GetWidth() const override { return 4; }
    int GetHeight() const override { return 4; }
    // Hands out the in-memory target, so a layer's draw pass writes into the same surface the test
    // inspects.
    ISurface* GetRenderTarget() override { return &target; }
    void SetRenderTarget(const SurfacePtr&) override {}
    SurfacePtr GetRenderTargetPtr() override { return nullptr; }
    void CaptureScreen(ISurface&) override {}
    int GetDrawMode() const override { return m_mode; }
    void SetDrawMode(int mode) override { m_mode = mode; }
    std::string GetEffectSource() const override { return {}; }
    bool SetEffectSource(const std::string&) override { return true; }
    // Each painter is a software layer bound to this renderer, which is how CLayer::Draw reaches
    // target.
    std::unique_ptr<ILayerPainter> CreateLayerPainter() override {
        return std::make_unique<CSoftwareLayer>(this);
    }
    SurfacePtr CreateSurface() override { return std::make_shared<CSurface>(ISurface::BITS_32_ALPHA); }

    // Public so the draw test can read pixels without going through the renderer interface.
    CSurface target;

private:
    // Only stored so GetDrawMode can echo back whatever SetDrawMode was given.
    int m_mode = 0;
};

class SurfaceLayerTest : public ::testing::Test {
protected:
    // Builds a layer with no renderer, a 4x4 image and its top-left corner at (10, 20), so it
    // covers screen pixels 10..13 by 20..23. Most tests point at (11, 21), which is inside that
    // area.
    SurfaceLayerTest() : layer(nullptr, &input) {
        layer.SetImage(MakeSurface(4, 4, ISurface::BITS_32_ALPHA));
        layer.SetLeft(10);
        layer.SetTop(20);
    }
    // One frame's update pass with the pointer and button as given.
    void Frame(float x, float y, int button = CInputBase::STATE_UP) {
        input.Pointer(x, y);
        input.Button(button);
        // The identity parent matrix leaves the layer's own left and top as its world position.
        layer.Update(CMatrix2D(), 1.0f);
    }
    // A handler that counts its calls.
    ILayer::EventHandler Counter(int& n) {
        // The lambda captures n by reference, so the counter must outlive every layer or copy that
        // holds the handler.
        return [&n] { ++n; };
    }

    CHandInput input;
    CLayer layer;
};

TEST_F(SurfaceLayerTest, SizeComesFromClipOrImage) {
    EXPECT_EQ(layer.GetWidth(), 4);
    EXPECT_EQ(layer.GetHeight(), 4);
    // The right and bottom edges are inclusive: 10 + 4 - 1 = 13 and 20 + 4 - 1 = 23.
    EXPECT_EQ(layer.GetRight(), 13);
    EXPECT_EQ(layer.GetBottom(), 23);

    // Each side falls back to the image on its own.
    TRect<float> clip;
    // Only the width is set; the clip's height stays 0, so the height comes from the image.
    clip.width = 2;
    layer.SetClip(clip);
    EXPECT_EQ(layer.GetWidth(), 2);
    EXPECT_EQ(layer.GetHeight(), 4);

    // With a clip of width 3 and height 2, the right edge is 10 + 3 - 1 = 12.
    layer.SetClip(TRect<float>::FromSize(1, 1, 3, 2));
    EXPECT_EQ(layer.GetWidth(), 3);
    EXPECT_EQ(layer.GetHeight(), 2);
    EXPECT_EQ(layer.GetRight(), 12);

    // A clip of four zeros means the whole image.
    layer.SetClip(TRect<float>());
    EXPECT_EQ(layer.GetWidth(), 4);

    // A layer with no image has size 0 whatever clip it is given.
    CLayer empty(nullptr, &input);
    empty.SetClip(TRect<float>::FromSize(0, 0, 5, 5));
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
}

TEST_F(SurfaceLayerTest, MaskIsTakenOnlyForMatchingShapes) {
    struct Case {
        const char* what;
        int imageBits;  // -1: no image
        int maskBits;
        int maskW, maskH;
        bool taken;
    };
    // The image is always 4x3. A mask is accepted only when it is 8-bit, exactly the image's size,
    // and the image is one of the two 32-bit formats.
    const Case cases[] = {
        {"32-bit image, 8-bit mask of its size", ISurface::BITS_32, ISurface::BITS_8, 4, 3, true},
        {"32-bit alpha image", ISurface::BITS_32_ALPHA, ISurface::BITS_8, 4, 3, true},
        {"8-bit image", ISurface::BITS_8, ISurface::BITS_8, 4, 3, false},
        {"no image", -1, ISurface::BITS_8, 4, 3, false},
        {"32-bit mask", ISurface::BITS_32, ISurface::BITS_32_ALPHA, 4, 3, false},
        {"mask too wide", ISurface::BITS_32, ISurface::BITS_8, 5, 3, false},
        {"mask too short", ISurface::BITS_32, ISurface::BITS_8, 4, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayer l(nullptr, &input);
        if (c.imageBits >= 0) l.SetImage(MakeSurface(4, 3, c.imageBits));
        // Starts each case with no dirty bits, so the check below sees only what SetMask marked.
        l.ClearDirty(7);
        SurfacePtr mask = MakeSurface(c.maskW, c.maskH, c.maskBits);
        l.SetMask(mask);
        // A rejected mask changes nothing: GetMask stays as it was and no appearance bit is set.
        EXPECT_EQ(l.GetMask() == mask, c.taken);
        EXPECT_EQ((l.GetDirty() & IDisplayObject::DIRTY_APPEARANCE) != 0, c.taken);
    }

    SurfacePtr mask = MakeSurface(4, 4, ISurface::BITS_8);
    layer.SetMask(mask);
    ASSERT_EQ(layer.GetMask(), mask);
    layer.SetMask(nullptr);
    EXPECT_EQ(layer.GetMask(), nullptr);

    // A new image drops the mask made for the old one.
    layer.SetMask(mask);
    // The new image has the same size as the old one, yet the mask is still dropped.
    layer.SetImage(MakeSurface(4, 4, ISurface::BITS_32_ALPHA));
    EXPECT_EQ(layer.GetMask(), nullptr);
}

TEST_F(SurfaceLayerTest, ChangesMarkTheRightDirtyBits) {
    layer.ClearDirty(7);
    layer.SetImage(MakeSurface(2, 2, ISurface::BITS_32));
    // A plain image change marks only the appearance.
    EXPECT_EQ(layer.GetDirty(), IDisplayObject::DIRTY_APPEARANCE);

    // In colour-key mode, a new image must also have its key pass redone, so DIRTY_COLORKEY is
    // added.
    layer.SetLayerMode(IDisplayObject::MODE_COLORKEY);
    layer.ClearDirty(7);
    layer.SetImage(MakeSurface(2, 2, ISurface::BITS_32));
    EXPECT_EQ(layer.GetDirty(), IDisplayObject::DIRTY_APPEARANCE | IDisplayObject::DIRTY_COLORKEY);

    layer.ClearDirty(7);
    // These values equal the ones already held, so nothing gets marked. A value that really
    // changes marks only its own bit.
    layer.SetColorKey(0);  // unchanged
    layer.SetRuleParams(-1, 0);
    EXPECT_EQ(layer.GetDirty(), 0);
    layer.SetColorKey(0xFF00FF);
    EXPECT_EQ(layer.GetDirty(), IDisplayObject::DIRTY_COLORKEY);
    layer.ClearDirty(7);
    layer.SetRuleParams(16, 100);
    EXPECT_EQ(layer.GetDirty(), IDisplayObject::DIRTY_APPEARANCE);
    int vague = 0, position = 0;
    layer.GetRuleParams(vague, position);
    EXPECT_EQ(vague, 16);
    EXPECT_EQ(position, 100);
}

TEST_F(SurfaceLayerTest, CloneSharesImageAndMaskAndCopiesState) {
    SurfacePtr mask = MakeSurface(4, 4, ISurface::BITS_8);
    layer.SetMask(mask);
    layer.SetClickThreshold(7);
    layer.SetDraggable(true);
    int n = 0;
    layer.SetEventHandler(ILayer::EVENT_DRAG, Counter(n));
    layer.SetEventEnabled(ILayer::EVENT_CLICK, false);

    // Clone(true) shares the image and mask pointers rather than copying the surfaces. Position,
    // threshold, draggability, enable flags and handlers come along too.
    std::unique_ptr<IDisplayObject> copy(layer.Clone(true));
    auto* c = dynamic_cast<CLayer*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetImage(), layer.GetImage());
    EXPECT_EQ(c->GetMask(), mask);
    EXPECT_EQ(c->GetLeft(), 10);
    EXPECT_EQ(c->GetClickThreshold(), 7);
    EXPECT_TRUE(c->GetDraggable());
    EXPECT_FALSE(c->GetEventEnabled(ILayer::EVENT_CLICK));
    // The copied handler still increments the fixture's n, so handlers are carried over with their
    // captures.
    c->GetEventHandler(ILayer::EVENT_DRAG)();
    EXPECT_EQ(n, 1);

    // Clone(false) gives a blank layer that keeps only the input object.
    std::unique_ptr<IDisplayObject> blank(layer.Clone(false));
    auto* b = dynamic_cast<CLayer*>(blank.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetImage(), nullptr);
    EXPECT_EQ(b->GetInput(), &input);
}

TEST_F(SurfaceLayerTest, HitTestFollowsThePixelsAlpha) {
    struct Case {
        const char* what;
        int bits;
        uint32_t pixel;
        int threshold;
        bool over;
    };
    // The pointer at (12, 21) minus the layer at (10, 20) selects local pixel (2, 1), the one
    // SetPixel overwrites. The hit counts when that pixel's alpha is at least the threshold: 127 <
    // 128 misses and 128 >= 128 hits.
    const Case cases[] = {
        {"threshold 0 takes even a clear pixel", ISurface::BITS_32_ALPHA, 0x00000000, 0, true},
        {"alpha 127 is below 128", ISurface::BITS_32_ALPHA, 0x7FFFFFFF, 128, false},
        {"alpha 128 reaches 128", ISurface::BITS_32_ALPHA, 0x80000000, 128, true},
        {"alpha 255 with the top threshold", ISurface::BITS_32_ALPHA, 0xFF000000, 255, true},
        // The fourth byte of a BITS_32 pixel is padding: the image is opaque.
        {"opaque image with a zero fourth byte", ISurface::BITS_32, 0x00FFFFFF, 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr image = MakeSurface(4, 4, c.bits, 0xFFFFFFFF);
        SetPixel(*image, 2, 1, c.pixel);
        layer.SetImage(image);
        layer.SetClickThreshold(c.threshold);
        Frame(12, 21);
        EXPECT_EQ(layer.HitTest(), c.over);
    }
}

TEST_F(SurfaceLayerTest, HitTestBounds) {
    struct Case {
        const char* what;
        TRect<float> clip;
        float x, y;
        bool over;
    };
    // Each hit test maps the pixel centre: image x = (pointer x - left) + 0.5 + clip x. With the
    // clip FromSize(2, 0, 4, 4) and the pointer at 12, this gives 2.5 + 2 = 4.5. That is past the
    // 4-pixel image, so it misses even though it is inside the clip.
    const Case cases[] = {
        {"top-left pixel", {}, 10, 20, true},
        {"bottom-right pixel", {}, 13, 23, true},
        {"left of the layer", {}, 9, 20, false},
        {"above the layer", {}, 10, 19, false},
        {"right of the layer", {}, 14, 20, false},
        {"below the layer", {}, 10, 24, false},
        {"outside a smaller clip", TRect<float>::FromSize(1, 1, 2, 2), 12, 20, false},
        {"inside a smaller clip", TRect<float>::FromSize(1, 1, 2, 2), 11, 21, true},
        // A clip that starts half a pixel left of the image: the first local pixel centre maps to
        // -0.5, which is left of pixel 0, not on it.
        {"clip half a pixel left of the image", TRect<float>::FromSize(-1, 0, 3, 4), 10, 20, false},
        {"the next pixel of that clip", TRect<float>::FromSize(-1, 0, 3, 4), 11, 20, true},
        {"clip running past the image", TRect<float>::FromSize(2, 0, 4, 4), 12, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture layer is shared by all cases, so every case sets its own clip, including the
        // default one.
        layer.SetClip(c.clip);
        Frame(c.x, c.y);
        EXPECT_EQ(layer.HitTest(), c.over);
    }
}

TEST_F(SurfaceLayerTest, SingularWorldMatrixHitsNothing) {
    input.Pointer(0, 0);
    layer.SetLeft(0);
    layer.SetTop(0);
    // A parent that flattens everything to one point: there is no inverse to map the pointer.
    layer.Update(CMatrix2D(0, 0, 0, 0, 0, 0), 1.0f);
    EXPECT_FALSE(layer.HitTest());
    // The layer recovers with the next invertible parent.
    layer.Update(CMatrix2D(), 1.0f);
    // The inverse is recomputed on every Update, so an invertible parent restores hits at once.
    EXPECT_TRUE(layer.HitTest());
}

TEST_F(SurfaceLayerTest, HitTestUsesTheWorldTransform) {
    layer.SetXScale(2.0f);
    // With x doubled, local x = (17 + 0.5 - 10) / 2 = 3.75, which is inside the 4-pixel image. At
    // 18 it is (18.5 - 10) / 2 = 4.25, which is outside.
    Frame(17, 20);  // local x = 3.75
    EXPECT_TRUE(layer.HitTest());
    Frame(18, 20);  // local x = 4.25
    EXPECT_FALSE(layer.HitTest());
}

TEST_F(SurfaceLayerTest, ClickNeedsOverAFirstPushAndNoDragging) {
    struct Case {
        const char* what;
        float x;
        int button;
        bool draggable;
        bool enabled;
        int clicks;
    };
    // A click needs all four of these: the pointer over the layer, STATE_PUSHED on this very
    // frame, a layer that is not draggable (a press on a draggable layer starts a drag instead),
    // and an enabled handler.
    const Case cases[] = {
        {"pressed over the layer", 11, CInputBase::STATE_PUSHED, false, true, 1},
        {"pressed beside it", 30, CInputBase::STATE_PUSHED, false, true, 0},
        {"held, not pressed", 11, CInputBase::STATE_HELD, false, true, 0},
        {"draggable layer", 11, CInputBase::STATE_PUSHED, true, true, 0},
        {"handler disabled", 11, CInputBase::STATE_PUSHED, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh layer, so no hit or press state carries over from the case
        // before.
        CLayer l(nullptr, &input);
        l.SetImage(MakeSurface(4, 4, ISurface::BITS_32));
        l.SetLeft(10);
        l.SetTop(20);
        int clicks = 0;
        l.SetEventHandler(ILayer::EVENT_CLICK, Counter(clicks));
        l.SetEventEnabled(ILayer::EVENT_CLICK, c.enabled);
        l.SetDraggable(c.draggable);
        input.Pointer(c.x, 21);
        input.Button(c.button);
        l.Update(CMatrix2D(), 1.0f);
        EXPECT_EQ(clicks, c.clicks);
    }
}

// Handlers fire only when the hit state changes. At 0 the pointer is out; at 11 it enters, so over
// = 1. Staying in at 12 fires nothing, leaving at 40 gives out = 1, and 41 stays out. Coming back
// at 13 gives over = 2.
TEST_F(SurfaceLayerTest, RolloverAndRolloutFireOnEdges) {
    int over = 0, out = 0;
    layer.SetEventHandler(ILayer::EVENT_ROLLOVER, Counter(over));
    layer.SetEventHandler(ILayer::EVENT_ROLLOUT, Counter(out));
    const struct {
        float x;
        int over, out;
    } steps[] = {{0, 0, 0}, {11, 1, 0}, {12, 1, 0}, {40, 1, 1}, {41, 1, 1}, {13, 2, 1}};
    for (const auto& s : steps) {
        Frame(s.x, 21);
        EXPECT_EQ(over, s.over) << "x " << s.x;
        EXPECT_EQ(out, s.out) << "x " << s.x;
    }

    // Disabled handlers stay silent; the edge is still tracked.
    layer.SetEventEnabled(ILayer::EVENT_ROLLOUT, false);
    // The pointer leaves from 13 while rollout is disabled. The edge is still consumed, so
    // re-enabling at the same position fires nothing later.
    Frame(40, 21);
    EXPECT_EQ(out, 1);
    layer.SetEventEnabled(ILayer::EVENT_ROLLOUT, true);
    Frame(40, 21);
    EXPECT_EQ(out, 1);
}

TEST_F(SurfaceLayerTest, InstallingRolloutTakesTheCurrentHitState) {
    int over = 0, out = 0;
    layer.SetEventHandler(ILayer::EVENT_ROLLOVER, Counter(over));
    // Rollover at 11 leaves the stored state as over.
    Frame(11, 21);  // over: remembered
    ASSERT_EQ(over, 1);
    layer.SetEventHandler(ILayer::EVENT_ROLLOVER, nullptr);
    // No handlers now, so the layer stops tracking while the pointer leaves.
    Frame(40, 21);
    // Installing a rollout handler resamples the hit state at the current pointer (out at 40).
    // That is why the next frame at 40 sees no edge.
    layer.SetEventHandler(ILayer::EVENT_ROLLOUT, Counter(out));
    Frame(40, 21);
    EXPECT_EQ(out, 0) << "a stale 'over' made the new handler fire at once";
    Frame(11, 21);
    Frame(40, 21);
    EXPECT_EQ(out, 1);
}

TEST_F(SurfaceLayerTest, DragMovesTheLayerUntilRelease) {
    layer.SetDraggable(true);
    std::vector<int> events;
    for (int e : {ILayer::EVENT_DRAGIN, ILayer::EVENT_DRAG, ILayer::EVENT_DRAGOUT})
        layer.SetEventHandler(e, [&events, e] { events.push_back(e); });

    // The press at (11, 21) on the layer at (10, 20) starts a drag with a grab offset of (1, 1),
    // and fires DRAGIN only.
    Frame(11, 21, CInputBase::STATE_PUSHED);
    EXPECT_TRUE(layer.IsDragging());
    EXPECT_EQ(events, std::vector<int>{ILayer::EVENT_DRAGIN});

    // The frame's first step: drawn at once where it moved to, without waiting for a recompute.
    Frame(31, 26, CInputBase::STATE_HELD);
    EXPECT_EQ(layer.GetLeft(), 30);
    EXPECT_EQ(layer.GetTop(), 25);
    EXPECT_EQ(layer.GetWorldMatrix().tx, 30);
    EXPECT_EQ(layer.GetWorldMatrix().ty, 25);
    Frame(33, 26, CInputBase::STATE_HELD);
    EXPECT_EQ(layer.GetLeft(), 32);
    EXPECT_EQ(events, (std::vector<int>{ILayer::EVENT_DRAGIN, ILayer::EVENT_DRAG, ILayer::EVENT_DRAG}));

    // Released: the last position is taken and the drag ends.
    Frame(41, 26, CInputBase::STATE_RELEASED);
    EXPECT_EQ(layer.GetLeft(), 40);
    EXPECT_FALSE(layer.IsDragging());
    EXPECT_EQ(events.back(), ILayer::EVENT_DRAGOUT);
    // Once the drag is over, later pointer motion leaves the layer where it is, and no more events
    // fire.
    Frame(60, 60, CInputBase::STATE_UP);
    EXPECT_EQ(layer.GetLeft(), 40);
    EXPECT_EQ(events.size(), 4u);

    // A press beside the layer starts nothing.
    Frame(0, 0, CInputBase::STATE_PUSHED);
    EXPECT_FALSE(layer.IsDragging());
}

TEST_F(SurfaceLayerTest, DragAreaClampsOnlyWhenSet) {
    struct Case {
        const char* what;
        TRect<float> area;
        float left, top;  // after pointing at (131, -70) from a press at (11, 21)
    };
    // From a grab offset of (1, 1), the pointer at (131, -70) asks for left 130 and top -71. The
    // area FromEdges(0, 5, 50, 100) clamps the layer's left to 0..50 and its top to 5..100, giving
    // (50, 5). A default area or one of four zeros clamps nothing.
    const Case cases[] = {
        {"no area", TRect<float>(), 130, -71},
        {"area of four zeros", TRect<float>::FromEdges(0, 0, 0, 0), 130, -71},
        {"area", TRect<float>::FromEdges(0, 5, 50, 100), 50, 5},
        {"area wide enough", TRect<float>::FromEdges(-200, -200, 200, 200), 130, -71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture layer persists across cases, so its position is reset here and each case
        // ends with a release.
        layer.SetLeft(10);
        layer.SetTop(20);
        layer.SetDraggable(true);
        layer.SetDragArea(c.area);
        Frame(11, 21, CInputBase::STATE_PUSHED);
        Frame(131, -70, CInputBase::STATE_HELD);
        EXPECT_EQ(layer.GetLeft(), c.left);
        EXPECT_EQ(layer.GetTop(), c.top);
        Frame(131, -70, CInputBase::STATE_RELEASED);
        EXPECT_FALSE(layer.IsDragging());
    }
}

TEST_F(SurfaceLayerTest, DragStartsAtPointerMinusOne) {
    // (-1, -1) is a real pointer position when the screen is offset in the window.
    layer.SetLeft(-3);
    layer.SetTop(-3);
    layer.SetDraggable(true);
    // Pressing at (-1, -1) on the layer at (-3, -3) hits local pixel (2, 2) and sets a grab offset
    // of (2, 2). The move to (4, 4) therefore gives left and top 2, so (-1, -1) is treated like
    // any other position.
    Frame(-1, -1, CInputBase::STATE_PUSHED);
    ASSERT_TRUE(layer.IsDragging());
    Frame(4, 4, CInputBase::STATE_HELD);
    EXPECT_EQ(layer.GetLeft(), 2);
    EXPECT_EQ(layer.GetTop(), 2);
}

TEST_F(SurfaceLayerTest, BeginDragOnlyWhenDraggable) {
    int in = 0;
    layer.SetEventHandler(ILayer::EVENT_DRAGIN, Counter(in));
    input.Pointer(50, 50);
    // BeginDrag on a layer that is not draggable neither starts a drag nor fires DRAGIN.
    layer.BeginDrag();
    EXPECT_FALSE(layer.IsDragging());
    EXPECT_EQ(in, 0);

    // Started from a script while the pointer is elsewhere: the layer follows from there.
    layer.SetDraggable(true);
    // The grab offset comes from wherever the pointer stands, (50, 50) - (10, 20) = (40, 30), even
    // though the pointer is off the layer. The held pointer at (55, 40) then gives (15, 10).
    layer.BeginDrag();
    EXPECT_TRUE(layer.IsDragging());
    EXPECT_EQ(in, 1);
    Frame(55, 40, CInputBase::STATE_HELD);
    EXPECT_EQ(layer.GetLeft(), 15);
    EXPECT_EQ(layer.GetTop(), 10);
}

TEST_F(SurfaceLayerTest, HandlerMayReplaceItselfWhileRunning) {
    int later = 0;
    layer.SetEventHandler(ILayer::EVENT_CLICK,
                          [this, &later] { layer.SetEventHandler(ILayer::EVENT_CLICK, Counter(later)); });
    Frame(11, 21, CInputBase::STATE_PUSHED);
    Frame(11, 21, CInputBase::STATE_PUSHED);
    EXPECT_EQ(later, 1);
}

TEST_F(SurfaceLayerTest, DrawPutsTheImageWhereTheLayerIs) {
    auto renderer = std::make_shared<CTargetRenderer>();
    CLayer l(renderer, &input);
    // A 2x2 image at (1, 1) covers target pixels 1..2 on both axes, and (0, 0) and (3, 3) stay
    // clear.
    l.SetImage(MakeSurface(2, 2, ISurface::BITS_32, 0x00FF0000));
    l.SetLeft(1);
    l.SetTop(1);
    l.Draw(CMatrix2D(), 1.0f);
    auto at = [&](int x, int y) { return renderer->target.GetPixel(TPoint<int>(x, y)); };
    EXPECT_EQ(at(1, 1), 0x00FF0000u);
    EXPECT_EQ(at(2, 2), 0x00FF0000u);
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(3, 3), 0u);

    // Moved: the next frame lands at the new place.
    renderer->ClearScreen();
    l.SetLeft(2);
    // After moving to left 2, the image covers x 2..3, so (1, 1), cleared beforehand, stays empty.
    l.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(at(1, 1), 0u);
    EXPECT_EQ(at(3, 1), 0x00FF0000u);

    // The colour key reaches the drawing: every pixel matches it, so nothing is drawn.
    renderer->ClearScreen();
    l.SetLayerMode(IDisplayObject::MODE_COLORKEY);
    // The key 0xFF0000 equals the fill 0x00FF0000, so every pixel matches and the target stays
    // clear.
    l.SetColorKey(0xFF0000);
    l.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(at(3, 1), 0u);
}

TEST_F(SurfaceLayerTest, BadEventNumbersAreIgnored) {
    int n = 0;
    // An event number below zero or at EVENT_COUNT and above is ignored: nothing is stored, the
    // getters return an empty handler or false, and valid events keep their defaults.
    layer.SetEventHandler(-1, Counter(n));
    layer.SetEventHandler(ILayer::EVENT_COUNT, Counter(n));
    layer.SetEventEnabled(99, false);
    EXPECT_FALSE(layer.GetEventHandler(-1));
    EXPECT_FALSE(layer.GetEventEnabled(ILayer::EVENT_COUNT));
    EXPECT_TRUE(layer.GetEventEnabled(ILayer::EVENT_CLICK));
}

}  // namespace
}  // namespace solvane
