// Idle frames: a frame in which nothing that draws changed is neither drawn nor shown, every change
// of the picture draws again, and captures keep seeing the last drawn picture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "display/AnimationLayer.h"
#include "display/PixelEdit.h"
#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/SurfaceManager.h"
#include "stage/Stage.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// The pointer is placed by hand.
class CPointer : public CInputBase {
public:
    void MoveTo(float x, float y) {
        m_mouse.x = x;
        m_mouse.y = y;
    }
};

// A display body whose picture moves on by itself for a number of updates, as typing text or a
// video does: each step marks its appearance dirty in the update pass.
class CStepper : public CDisplayObject {
public:
    explicit CStepper(int steps) : m_steps(steps) {}
    IDisplayObject* Clone(bool) const override { return new CStepper(*this); }
    void OnUpdate(const CMatrix2D&, float, int) override {
        if (m_steps <= 0) return;
        --m_steps;
        MarkDirty(DIRTY_APPEARANCE);
    }

private:
    int m_steps;
};

// The colour of the stage's last drawn picture at (x, y), each channel rounded to 0 or 255:
// blending an opaque pixel may leave it a step short of full.
uint32_t PixelOf(CStage& stage, int x, int y) {
    CSurface shot;
    EXPECT_FALSE(stage.CaptureLogicalScreen(shot));
    const uint32_t p = shot.GetPixel({x, y});
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        if (((p >> shift) & 0xFF) >= 0x80) out |= 0xFFu << shift;
    return out;
}

class IdleFramesTest : public ::testing::Test {
protected:
    // A 16 x 8 stage showing blue, drawn once and then idle.
    void SetUp() override {
        CStage::COptions options;
        options.width = 16;
        options.height = 8;
        ASSERT_FALSE(test::InitStage(m_stage, m_window, options, m_tweens, &m_pointer));
        m_pointer.MoveTo(-100, -100);
        m_bg = Solid(16, 8, 0xFF0000FFu);
        ASSERT_FALSE(Root().SetChild("bg", m_bg));
        Root().Commit();
        ASSERT_TRUE(Frame()) << "the first frame draws";
        // A new back buffer may take a second frame to clear; nothing changes after that.
        m_startFrames = 1 + Drawn(2);
        ASSERT_LE(m_startFrames, 2);
        ASSERT_FALSE(Frame());
    }

    CSolvaneLayer& Root() { return *m_stage.GetRoot(); }

    std::shared_ptr<CSolvaneLayer> Solid(int w, int h, uint32_t colour, float left = 0, float top = 0) {
        auto image = std::make_shared<CSurface>();
        EXPECT_FALSE(image->Create(w, h, ISurface::BITS_32, 0));
        image->Fill(colour);
        LayerPtr surface = m_stage.GetContext()->CreateLayer();
        surface->SetImage(image);
        auto layer = std::make_shared<CSolvaneLayer>(m_stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                     std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                     m_stage.GetSurfaceManager());
        layer->SetLeft(left);
        layer->SetTop(top);
        return layer;
    }
    std::shared_ptr<CSolvaneLayer> Display(std::shared_ptr<IDisplayObject> body) {
        return std::make_shared<CSolvaneLayer>(m_stage.GetContext(), CLayerSet::KIND_DISPLAY, std::move(body),
                                               m_stage.GetSurfaceManager());
    }

    // One engine frame, 16 ms after the last one: tweens, the update pass, the picture. Whether it
    // drew.
    bool Frame() {
        m_now += 16;
        m_tweens.UpdateAll(m_now);
        m_stage.Update();
        const bool drawn = m_stage.Draw();
        EXPECT_EQ(m_stage.GetDrawnFrames(), static_cast<uint64_t>(m_window.PresentedFrames()))
            << "a drawn frame is shown, an idle one is not";
        return drawn;
    }
    // How many of the next `frames` frames drew.
    int Drawn(int frames) {
        int drawn = 0;
        for (int i = 0; i < frames; ++i)
            drawn += Frame() ? 1 : 0;
        return drawn;
    }
    // The last drawn picture's colour at (x, y), each channel rounded to 0 or 255.
    uint32_t Pixel(int x, int y) { return PixelOf(m_stage, x, y); }

    CHeadlessWindow m_window{16, 8};
    CPointer m_pointer;
    CTweenRegistry m_tweens;  // outlives the stage, whose transitions run in it
    CStage m_stage;
    std::shared_ptr<CSolvaneLayer> m_bg;
    int64_t m_now = 1000;
    int m_startFrames = 0;
};

TEST_F(IdleFramesTest, AnUnchangedSceneIsDrawnOnceAndStaysCapturable) {
    m_pointer.MoveTo(3, 3);  // over a layer without pointer handlers
    EXPECT_EQ(Drawn(30), 0);
    EXPECT_EQ(m_window.PresentedFrames(), m_startFrames);
    EXPECT_EQ(Pixel(3, 3), kBlue);
    CSurface thumbnail;
    EXPECT_FALSE(m_stage.MakeThumbnail(8, 4, thumbnail));
    EXPECT_EQ(thumbnail.GetPixel({2, 2}) & 0xFFFFFF, kBlue);
    EXPECT_EQ(m_stage.GetDrawnFrames(), static_cast<uint64_t>(m_startFrames));
    EXPECT_EQ(Drawn(3), 0) << "captures are no change";
}

// Each step changes the scene left by the steps before it; the frame after a step draws or stays
// idle as the table says, and the one after that is idle again.
TEST_F(IdleFramesTest, EveryChangeOfThePictureDrawsOneFrame) {
    std::shared_ptr<CSolvaneLayer> top;
    std::shared_ptr<CSolvaneLayer> hiddenChild;
    std::shared_ptr<CSolvaneLayer> message;
    struct TStep {
        const char* name;
        std::function<void()> change;
        bool draws;
        int x, y;  // a pixel that shows the change (x < 0: none)
        uint32_t colour;
    };
    const TStep steps[] = {
        {"the same value again", [&] { m_bg->SetLeft(0); }, false, -1, 0, 0},
        {"a pointer setting", [&] { m_bg->SetClickThreshold(10); }, false, -1, 0, 0},
        {"a layer added",
         [&] {
             top = Solid(4, 4, 0xFFFF0000u);
             ASSERT_FALSE(Root().SetChild("top", top));
             Root().Commit();
         },
         true, 1, 1, kRed},
        {"a pending edit before its commit", [&] { top->GetEditableBody()->SetLeft(8); }, false, 1, 1, kRed},
        {"its commit", [&] { Root().Commit(); }, true, 9, 1, kRed},
        {"a layer moved", [&] { top->SetTop(4); }, true, 9, 5, kRed},
        {"a layer removed",
         [&] {
             ASSERT_FALSE(Root().SetChild("top", nullptr));
             Root().Commit();
         },
         true, 9, 5, kBlue},
        {"a pixel edit of a shown image",
         [&] {
             CPixelEdit negative;
             negative.mode = CPixelEdit::MODE_NEGATIVE;
             ASSERT_EQ(m_bg->EditLayerPixels(negative), "");
         },
         true, 0, 0, 0xFFFF00},
        // The first change under a hidden container may draw (nothing tells the container it is
        // not shown); later ones stay idle until it shows, with everything it missed.
        {"a hidden container made",
         [&] {
             hiddenChild = Solid(2, 2, 0xFF00FF00u);
             ASSERT_FALSE(Root().SetChild("group.child", hiddenChild));
             Root().FindLayer("group")->SetVisible(false);
             Root().Commit();
         },
         true, 0, 0, 0xFFFF00},
        {"its child moved while hidden", [&] { hiddenChild->SetLeft(6); }, false, -1, 0, 0},
        {"its child moved again", [&] { hiddenChild->SetLeft(12); }, false, -1, 0, 0},
        {"the container shown", [&] { Root().FindLayer("group")->SetVisible(true); }, true, 12, 0, kGreen},
        {"an overlay added", [&] { m_stage.Overlays()["o"] = Solid(2, 2, 0xFFFF0000u, 0, 6); }, true, 0, 6,
         kRed},
        {"an overlay moved", [&] { m_stage.Overlays()["o"]->SetLeft(3); }, true, 3, 6, kRed},
        {"an overlay removed", [&] { m_stage.Overlays().erase("o"); }, true, 3, 6, 0xFFFF00},
        {"a hidden message layer added",
         [&] {
             message = Solid(2, 2, 0xFF0000FFu, 6, 6);
             message->SetVisible(false);
             m_stage.MessageLayers()["m"] = message;
         },
         false, 6, 6, 0xFFFF00},
        {"the message layer shown", [&] { message->SetVisible(true); }, true, 6, 6, kBlue},
        {"the message layer hidden", [&] { message->SetVisible(false); }, true, 6, 6, 0xFFFF00},
        {"a top overlay set", [&] { m_stage.SetTopOverlay(Solid(16, 8, 0xFFFF0000u)); }, true, 6, 6, kRed},
        {"the top overlay taken away", [&] { m_stage.SetTopOverlay(nullptr); }, true, 6, 6, 0xFFFF00},
        {"an invalidation (the window exposed)", [&] { m_stage.Invalidate(); }, true, 6, 6, 0xFFFF00},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(Frame(), step.draws);
        if (step.x >= 0) {
            EXPECT_EQ(Pixel(step.x, step.y), step.colour);
        }
        EXPECT_FALSE(Frame()) << "the change was drawn already";
    }
    // A relayout (the window resized) draws, with a second frame to clear a new back buffer.
    m_stage.Relayout();
    EXPECT_TRUE(Frame());
    EXPECT_LE(Drawn(5), 1);
    EXPECT_EQ(Pixel(6, 6), 0xFFFF00u);
}

TEST_F(IdleFramesTest, TweensAndTransitionsDrawEveryFrameWhileTheyRun) {
    // A tween of 100 ms: its first step comes with the next frame, its last about 7 frames later.
    std::weak_ptr<CSolvaneLayer> bg = m_bg;
    m_tweens.Register(std::make_unique<TTween<float>>(
        [bg](float v) {
            if (auto l = bg.lock()) l->SetAlpha(v);
        },
        1.0, 0.5, 100, 0));
    int frames = 0;
    while (m_tweens.Count() > 0 && frames < 100) {
        EXPECT_TRUE(Frame()) << "frame " << frames << " (the last one sets the final value)";
        ++frames;
    }
    EXPECT_GE(frames, 6);
    EXPECT_EQ(Drawn(10), 0) << "idle once the tween ended";

    // A tween that moves nothing drawn is not told apart: it draws as long as it runs, which is
    // every frame but the one in which it ends.
    m_tweens.Register(std::make_unique<TTween<float>>(nullptr, 0.0, 1.0, 50, 0));
    frames = 0;
    int drawn = 0;
    while (m_tweens.Count() > 0 && frames < 100) {
        drawn += Frame() ? 1 : 0;
        ++frames;
    }
    EXPECT_GE(frames, 3);
    EXPECT_EQ(drawn, frames - 1);

    // A cross-fade to a pending red picture: every frame draws until the picture is committed.
    ASSERT_FALSE(Root().SetChild("bg", Solid(16, 8, 0xFFFF0000u)));
    EXPECT_FALSE(Frame()) << "the pending picture does not show";
    ASSERT_NE(m_stage.BeginCrossFade(100), 0);
    frames = 0;
    while (m_stage.GetTransitionState() != CStage::TRANSITION_NONE && frames < 100) {
        EXPECT_TRUE(Frame()) << "frame " << frames;
        ++frames;
    }
    EXPECT_GE(frames, 6);
    EXPECT_EQ(Pixel(3, 3), kRed);
    EXPECT_EQ(Drawn(10), 0);
}

// An animation steps on in the update pass: the frame in which its picture changes draws, the
// others stay idle; also inside a container drawn through an off-screen image.
TEST_F(IdleFramesTest, AnimationsDrawWhenTheirFrameChanges) {
    for (const bool offScreen : {false, true}) {
        SCOPED_TRACE(offScreen ? "in an off-screen container" : "under the root");
        const auto frame = [this](uint32_t colour) {
            auto image = std::make_shared<CSurface>();
            EXPECT_FALSE(image->Create(16, 8, ISurface::BITS_32, 0));
            image->Fill(colour);
            auto layer = std::make_shared<CLayer>(m_stage.GetRenderer(), nullptr);
            layer->SetImage(image);
            return layer;
        };
        // Red for 100 ms, then green for good, on the engine's frame clock.
        auto anim = std::make_shared<CAnimationLayer>(CAnimationLayer::Clock(), &m_tweens);
        anim->Reset(frame(0xFFFF0000u), 0);
        anim->AddFrame(100, frame(0xFF00FF00u));
        anim->SetEnd(200);
        ASSERT_FALSE(Root().SetChild("group.anim", Display(anim)));
        auto* group = dynamic_cast<CLayerSet*>(Root().FindLayer("group").get());
        ASSERT_TRUE(group);
        group->SetIntermediateRender(offScreen);
        Root().Commit();
        EXPECT_TRUE(Frame());
        EXPECT_EQ(Pixel(3, 3), kRed);
        EXPECT_EQ(Drawn(20), 1) << "the switch to green";
        EXPECT_EQ(Pixel(3, 3), kGreen);
        anim->AddFrame(100, frame(0xFF0000FFu));  // the frame shown replaced, as "anime" may do
        EXPECT_TRUE(Frame());
        EXPECT_EQ(Pixel(3, 3), kBlue);
        EXPECT_FALSE(Frame());
        ASSERT_FALSE(Root().SetChild("group", nullptr));
        Root().Commit();
        EXPECT_TRUE(Frame());
    }
}

// Display bodies whose picture moves on by itself (typing text will be one) draw each step, under
// the root and above it; a transparent one has nothing to show and keeps the frames idle.
TEST_F(IdleFramesTest, BodiesThatChangeOnTheirOwnDrawWhileTheyShow) {
    struct TCase {
        const char* name;
        bool overlay;
        float alpha;
        int draws;  // of 10 frames after the one that adds the body
    };
    const TCase cases[] = {
        {"under the root", false, 1, 3},
        {"as an overlay", true, 1, 3},
        {"transparent, under the root", false, 0, 0},
        {"transparent, as an overlay", true, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three more steps after the update of the frame that adds it.
        auto body = Display(std::make_shared<CStepper>(4));
        body->SetAlpha(c.alpha);
        if (c.overlay) {
            m_stage.Overlays()["typing"] = body;
        } else {
            ASSERT_FALSE(Root().SetChild("typing", body));
            Root().Commit();
        }
        EXPECT_TRUE(Frame()) << "the body arrives";
        EXPECT_EQ(Drawn(10), c.draws);
        m_stage.Overlays().clear();
        (void)Root().SetChild("typing", nullptr);
        Root().Commit();
        EXPECT_TRUE(Frame());
    }
}

TEST_F(IdleFramesTest, RolloverHandlersThatChangeThePictureDraw) {
    auto button = Solid(4, 4, 0xFFFF0000u, 8, 2);
    std::weak_ptr<CSolvaneLayer> weak = button;
    button->SetEventHandler(ILayer::EVENT_ROLLOVER, [weak] {
        if (auto b = weak.lock()) b->SetImage(nullptr);
    });
    button->SetEventHandler(ILayer::EVENT_ROLLOUT, [] {});
    ASSERT_FALSE(Root().SetChild("button", button));
    Root().Commit();
    EXPECT_TRUE(Frame());
    EXPECT_EQ(Pixel(9, 3), kRed);
    m_pointer.MoveTo(2, 2);
    EXPECT_EQ(Drawn(3), 0) << "the pointer moves elsewhere";
    m_pointer.MoveTo(9, 3);
    EXPECT_TRUE(Frame()) << "the rollover took the image away";
    EXPECT_EQ(Pixel(9, 3), kBlue);
    m_pointer.MoveTo(2, 2);
    EXPECT_EQ(Drawn(3), 0) << "a rollout that changes nothing";
}

// Both renderers keep the last drawn picture where captures read it, through any number of idle
// frames; OpenGL is tried and the case is left out where it cannot be had.
TEST(IdleFramesCapture, CapturesSeeTheLastDrawnPictureOnEitherRenderer) {
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "OpenGL" : "software");
        CHeadlessWindow window(16, 8);
        CTweenRegistry tweens;
        CStage stage;
        CStage::COptions options;
        options.width = 16;
        options.height = 8;
        options.tryGpu = gpu;
        CRendererChoice choice;
        ASSERT_FALSE(test::InitStage(stage, window, options, tweens, nullptr, nullptr, &choice));
        if (gpu && choice.software) continue;
        auto image = std::make_shared<CSurface>();
        ASSERT_FALSE(image->Create(4, 4, ISurface::BITS_32, 0));
        image->Fill(0xFFFF0000u);
        LayerPtr surface = stage.GetContext()->CreateLayer();
        surface->SetImage(image);
        auto layer = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                     std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                     stage.GetSurfaceManager());
        layer->SetLeft(4);
        ASSERT_FALSE(stage.GetRoot()->SetChild("red", layer));
        stage.GetRoot()->Commit();
        int drawn = 0;
        for (int i = 0; i < 10; ++i) {
            stage.Update();
            drawn += stage.Draw() ? 1 : 0;
            EXPECT_EQ(PixelOf(stage, 5, 1), kRed) << "frame " << i;
            EXPECT_EQ(PixelOf(stage, 1, 1), 0u) << "frame " << i;
        }
        // The first frames clear a new back buffer; after them nothing changed.
        EXPECT_LE(drawn, 2);
    }
}

}  // namespace
}  // namespace solvane
