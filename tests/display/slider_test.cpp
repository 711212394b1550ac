// The slider control: configuration and its refusals, the knob placement, presses, dragging and
// the values reported, drawing through the software renderer, and cloning.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/Slider.h"
#include "platform/Window.h"
#include "render/software/SoftwareRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr uint32_t TRACK = 0xFF0000C0;  // blue
constexpr uint32_t KNOB = 0xFF00C000;   // green

// The pointer and the left button are set directly for each frame.
class CHandInput : public CInputBase {
public:
    void Pointer(float x, float y) {
        m_mouse.x = x;
        m_mouse.y = y;
    }
    void Button(int state) { setRawState(CODE_LBUTTON, state); }
};

// Images without files: "<kind> <width> <height>" gives an opaque image of that size, blue for
// "track", green for anything else; a name without a size does not load.
class CFakeLoaders : public CImageLoaders {
public:
    bool LoadByName(ISurface& surface, const std::string& name) override {
        char kind[16] = {};
        int w = 0;
        int h = 0;
        if (std::sscanf(name.c_str(), "%15s %d %d", kind, &w, &h) != 3) return true;
        if (surface.Create(w, h, ISurface::BITS_32_ALPHA, 0)) return true;
        surface.Fill(std::string(kind) == "track" ? TRACK : KNOB);
        return false;
    }
};

class SliderTest : public ::testing::Test {
protected:
    SliderTest() : renderer(std::make_shared<CGdiRenderer>()) { EXPECT_FALSE(renderer->Initialize(&window)); }

    // A horizontal slider by default: a 200 x 10 track at (10, 30) and a 20 x 10 knob.
    CUISlider::Properties Props(int minimum = 0, int maximum = 90, int now = 45, bool horizontal = true,
                                const std::string& track = "track 200 10",
                                const std::string& knob = "knob 20 10") {
        return {
            {horizontal ? "width" : "height", std::monostate{}},
            {"x", 10.0f},
            {"y", 30},
            {"background_path", track},
            {"controller_path", knob},
            {"var_min", minimum},
            {"var_max", maximum},
            {"var_now", now},
            {"onslide", CUISlider::SlideHandler([this](int v) { reported.push_back(v); })},
        };
    }
    std::unique_ptr<CUISlider> Make(const CUISlider::Properties& props) {
        auto slider = std::make_unique<CUISlider>(test::MakeContext(renderer, &input), loaders);
        EXPECT_FALSE(slider->Configure(props));
        return slider;
    }
    // One update pass with the pointer and the button as given.
    void Frame(CUISlider& slider, float x, float y, int button = CInputBase::STATE_HELD) {
        input.Pointer(x, y);
        input.Button(button);
        slider.Update(CMatrix2D(), 1.0f);
    }
    // The pointer position that centres a horizontal knob (20 wide) at `left`.
    static float Centre(float left) { return left + 10 - 0.5f; }
    // What the back buffer shows at a point: 't' track, 'k' knob, '0' nothing, '?' anything else.
    // Blending may round a channel by one, so each image is told by its dominant channel.
    char Shown(int x, int y) {
        uint32_t p = renderer->GetRenderTarget()->GetPixel({x, y}) & 0xFFFFFF;
        if (p == 0) return '0';
        if (p >= 0x80 && p <= 0xFF) return 't';
        if ((p & 0xFF00FF) == 0 && (p >> 8) >= 0x80) return 'k';
        return '?';
    }

    CHeadlessWindow window{240, 120};
    CHandInput input;
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CFakeLoaders> loaders = std::make_shared<CFakeLoaders>();
    std::vector<int> reported;
};

TEST_F(SliderTest, KnobStartsAtTheCurrentValueClampedIntoTheRange) {
    struct Case {
        const char* what;
        bool horizontal;
        int minimum, maximum, now;
        const char* track;
        const char* knob;
        float left, top, travel;
    };
    const Case cases[] = {
        {"middle", true, 0, 90, 45, "track 200 10", "knob 20 10", 100, 30, 180},
        {"below the minimum", true, 0, 90, -5, "track 200 10", "knob 20 10", 10, 30, 180},
        {"above the maximum", true, 0, 90, 1000, "track 200 10", "knob 20 10", 190, 30, 180},
        {"end holds the smaller value", true, 100, 0, 25, "track 200 10", "knob 20 10", 145, 30, 180},
        {"reversed, beyond the start value", true, 100, 0, 200, "track 200 10", "knob 20 10", 10, 30, 180},
        {"vertical", false, 0, 10, 5, "track 10 100", "knob 10 20", 10, 70, 80},
        {"widest range, value past its end", true, -1, INT_MAX - 1, INT_MAX, "track 200 10", "knob 20 10",
         190, 30, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto slider = Make(Props(c.minimum, c.maximum, c.now, c.horizontal, c.track, c.knob));
        EXPECT_EQ(slider->GetOrientation(),
                  c.horizontal ? CUISlider::ORIENTATION_HORIZONTAL : CUISlider::ORIENTATION_VERTICAL);
        EXPECT_FLOAT_EQ(slider->GetTravel(), c.travel);
        EXPECT_FLOAT_EQ(slider->GetKnob()->GetLeft(), c.left);
        EXPECT_FLOAT_EQ(slider->GetKnob()->GetTop(), c.top);
        EXPECT_EQ(slider->GetBackground()->GetLeft(), 10);
        EXPECT_EQ(slider->GetBackground()->GetTop(), 30);
    }
}

TEST_F(SliderTest, RefusedConfigurationChangesNothing) {
    using Edit = std::function<void(CUISlider::Properties&)>;
    struct Case {
        std::string what;
        Edit edit;
    };
    std::vector<Case> cases = {
        {"no orientation", [](auto& p) { p.erase("width"); }},
        {"x of the wrong type", [](auto& p) { p["x"] = std::string("10"); }},
        {"x not finite", [](auto& p) { p["x"] = std::numeric_limits<float>::quiet_NaN(); }},
        {"var_min of the wrong type", [](auto& p) { p["var_min"] = 0.0f; }},
        {"empty onslide", [](auto& p) { p["onslide"] = CUISlider::SlideHandler(); }},
        {"onslide of the wrong type", [](auto& p) { p["onslide"] = 1; }},
        {"range of 0", [](auto& p) { p["var_max"] = -1000; }},
        {"range past the int range",
         [](auto& p) {
             p["var_min"] = INT_MIN;
             p["var_max"] = INT_MAX;
         }},
        {"knob as long as the track", [](auto& p) { p["controller_path"] = std::string("knob 200 10"); }},
        {"knob longer than the track", [](auto& p) { p["controller_path"] = std::string("knob 250 10"); }},
        {"vertical, knob as tall as the track",
         [](auto& p) {
             p.erase("width");
             p["height"] = std::monostate{};
             p["controller_path"] = std::string("knob 20 20");
         }},
        {"unreadable track", [](auto& p) { p["background_path"] = std::string("missing.png"); }},
        {"unreadable knob", [](auto& p) { p["controller_path"] = std::string("missing.png"); }},
    };
    for (const char* key :
         {"x", "y", "background_path", "controller_path", "var_min", "var_max", "var_now", "onslide"}) {
        cases.push_back({std::string("missing ") + key, [key](auto& p) { p.erase(key); }});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        CUISlider::Properties bad = Props(-1000, 1000, 0, true, "track 200 20", "knob 20 10");
        c.edit(bad);

        CUISlider fresh(test::MakeContext(renderer, &input), loaders);
        EXPECT_TRUE(fresh.Configure(bad));
        EXPECT_FALSE(fresh.IsConfigured());
        EXPECT_EQ(fresh.GetBackground()->GetImage(), nullptr);
        Frame(fresh, 20, 35, CInputBase::STATE_PUSHED);
        EXPECT_FALSE(fresh.IsDragging());

        // A slider configured before keeps its images, knob, range and callback.
        auto slider = Make(Props());
        SurfacePtr track = slider->GetBackground()->GetImage();
        SurfacePtr knob = slider->GetKnob()->GetImage();
        EXPECT_TRUE(slider->Configure(bad));
        EXPECT_EQ(slider->GetBackground()->GetImage(), track);
        EXPECT_EQ(slider->GetKnob()->GetImage(), knob);
        EXPECT_EQ(slider->GetKnob()->GetLeft(), 100);
        EXPECT_EQ(slider->GetRange(), 90);
        Frame(*slider, Centre(190), 35, CInputBase::STATE_PUSHED);
        EXPECT_EQ(reported, std::vector<int>{90});
    }

    // Without a renderer there are no layers to configure.
    CUISlider bare(test::MakeContext(nullptr, &input), loaders);
    EXPECT_TRUE(bare.Configure(Props()));
    Frame(bare, 20, 35, CInputBase::STATE_PUSHED);
    bare.Draw(CMatrix2D(), 1.0f);
}

TEST_F(SliderTest, DragFollowsThePointerAndPinsAtTheEnds) {
    auto slider = Make(Props());
    Frame(*slider, Centre(100), 35, CInputBase::STATE_PUSHED);
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(reported, std::vector<int>{45});

    // Leaving the track across the axis does not end the drag.
    Frame(*slider, Centre(130), 100);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 130);
    EXPECT_EQ(slider->GetKnob()->GetTop(), 30);
    EXPECT_EQ(reported.back(), 60);

    Frame(*slider, Centre(131), 100);  // 121 * 90 / 180 = 60.5, truncated
    EXPECT_EQ(reported.back(), 60);

    Frame(*slider, 400, 35);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 190);
    EXPECT_EQ(reported.back(), 90);

    Frame(*slider, -100, 35);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 10);
    EXPECT_EQ(reported.back(), 0);

    // Holding still reports nothing more.
    size_t count = reported.size();
    for (int i = 0; i < 3; ++i)
        Frame(*slider, -100, 35, i == 2 ? CInputBase::STATE_REPEAT : CInputBase::STATE_HELD);
    EXPECT_EQ(reported.size(), count);

    // Releasing ends the drag; later moves without a press change nothing.
    Frame(*slider, Centre(50), 35, CInputBase::STATE_RELEASED);
    EXPECT_FALSE(slider->IsDragging());
    Frame(*slider, Centre(70), 35, CInputBase::STATE_UP);
    Frame(*slider, Centre(80), 35, CInputBase::STATE_HELD);
    EXPECT_EQ(reported.size(), count);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 10);
}

TEST_F(SliderTest, PressStartsADragOnlyOnTheTrackOrTheKnob) {
    struct Case {
        const char* what;
        float x, y;
        int button;
        const char* knob;
        bool drags;
        int value;  // reported at the press, when it drags
    };
    const Case cases[] = {
        {"first pixel of the track", 10, 35, CInputBase::STATE_PUSHED, "knob 20 10", true, 0},
        {"near the start of the track", 15, 30, CInputBase::STATE_PUSHED, "knob 20 10", true, 0},
        {"last pixel of the track", 209, 39, CInputBase::STATE_PUSHED, "knob 20 10", true, 90},
        {"away from the knob", Centre(40), 35, CInputBase::STATE_PUSHED, "knob 20 10", true, 15},
        {"just before the track", 9, 35, CInputBase::STATE_PUSHED, "knob 20 10", false, 0},
        {"just past the end", 210, 35, CInputBase::STATE_PUSHED, "knob 20 10", false, 0},
        {"above the track", 50, 29, CInputBase::STATE_PUSHED, "knob 20 10", false, 0},
        {"below the track", 50, 40, CInputBase::STATE_PUSHED, "knob 20 10", false, 0},
        {"held, not pushed this frame", 50, 35, CInputBase::STATE_HELD, "knob 20 10", false, 0},
        {"on a knob standing out of the track", Centre(100), 55, CInputBase::STATE_PUSHED, "knob 20 30", true,
         45},
        {"below a knob standing out", 109, 60, CInputBase::STATE_PUSHED, "knob 20 30", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        auto slider = Make(Props(0, 90, 45, true, "track 200 10", c.knob));
        Frame(*slider, c.x, c.y, c.button);
        EXPECT_EQ(slider->IsDragging(), c.drags);
        EXPECT_EQ(reported, c.drags ? std::vector<int>{c.value} : std::vector<int>{});
    }
}

TEST_F(SliderTest, PressOutsideTheTrackNeverBecomesADrag) {
    auto slider = Make(Props());
    Frame(*slider, 5, 35, CInputBase::STATE_PUSHED);
    for (float x : {Centre(100), Centre(120), Centre(60)})
        Frame(*slider, x, 35);
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 100);
}

TEST_F(SliderTest, FirstPositionOfADragIsNeverSwallowed) {
    // A track at 0: the first knob-centred position is 0, which must not pass for an unchanged
    // last position.
    CUISlider::Properties props = Props();
    props["x"] = 0.0f;
    auto slider = Make(props);
    ASSERT_EQ(slider->GetKnob()->GetLeft(), 90);
    Frame(*slider, Centre(0), 35, CInputBase::STATE_PUSHED);
    Frame(*slider, Centre(0), 35);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 0);
    EXPECT_EQ(reported, std::vector<int>{0});

    // A second drag starting where the first one ended is applied as well: meanwhile a copy
    // sharing the knob moved it elsewhere.
    Frame(*slider, Centre(0), 35, CInputBase::STATE_RELEASED);
    std::unique_ptr<IDisplayObject> copy(slider->Clone(true));
    auto& twin = dynamic_cast<CUISlider&>(*copy);
    Frame(twin, Centre(180), 35, CInputBase::STATE_PUSHED);
    Frame(twin, Centre(180), 35, CInputBase::STATE_RELEASED);
    ASSERT_EQ(slider->GetKnob()->GetLeft(), 180);
    Frame(*slider, Centre(0), 35, CInputBase::STATE_PUSHED);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 0);
    EXPECT_EQ(reported, (std::vector<int>{0, 90, 0}));

    // A tap that lasts a single frame still sets the value.
    reported.clear();
    Frame(*slider, Centre(0), 35, CInputBase::STATE_RELEASED);
    Frame(*slider, Centre(180), 35, CInputBase::STATE_PUSHED);
    Frame(*slider, Centre(180), 35, CInputBase::STATE_RELEASED);
    EXPECT_EQ(reported, std::vector<int>{90});
    EXPECT_FALSE(slider->IsDragging());
}

TEST_F(SliderTest, VerticalSliderFollowsThePointerThroughItsTransform) {
    // A 10 x 100 track at (10, 30) with a 10 x 20 knob, drawn at (100, 0) twice as large.
    auto slider = Make(Props(0, 10, 5, false, "track 10 100", "knob 10 20"));
    slider->SetLeft(100);
    slider->SetXScale(2);
    slider->SetYScale(2);
    // Slider point (u, v) is under the pointer (100 + 2u - 0.5, 2v - 0.5).
    auto at = [](float u, float v) { return std::pair<float, float>{100 + 2 * u - 0.5f, 2 * v - 0.5f}; };

    auto [x0, y0] = at(15, 80);  // the knob's centre
    Frame(*slider, x0, y0, CInputBase::STATE_PUSHED);
    EXPECT_EQ(reported, std::vector<int>{5});

    auto [x1, y1] = at(40, 50);  // knob top 40: 10 * 10 / 80
    Frame(*slider, x1, y1);
    EXPECT_EQ(slider->GetKnob()->GetTop(), 40);
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 10);
    EXPECT_EQ(reported.back(), 1);

    auto [x2, y2] = at(15, 500);
    Frame(*slider, x2, y2);
    EXPECT_EQ(slider->GetKnob()->GetTop(), 110);
    EXPECT_EQ(reported.back(), 10);

    // Where the untransformed slider would have its track, nothing is hit.
    Frame(*slider, 0, 0, CInputBase::STATE_UP);
    reported.clear();
    Frame(*slider, 15, 50, CInputBase::STATE_PUSHED);
    EXPECT_FALSE(slider->IsDragging());
}

TEST_F(SliderTest, DrawsTheTrackThenTheKnobWhereItStands) {
    auto slider = Make(Props());
    slider->SetLeft(5);
    renderer->ClearScreen();
    slider->Draw(CMatrix2D(), 1.0f);
    // The track spans x 15..214 and y 30..39; the knob x 105..124.
    EXPECT_EQ(Shown(15, 30), 't');
    EXPECT_EQ(Shown(214, 39), 't');
    EXPECT_EQ(Shown(14, 35), '0');
    EXPECT_EQ(Shown(215, 35), '0');
    EXPECT_EQ(Shown(104, 35), 't');
    EXPECT_EQ(Shown(105, 35), 'k');
    EXPECT_EQ(Shown(124, 35), 'k');
    EXPECT_EQ(slider->GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);

    // A move marks the slider for redrawing: a display-body layer learns of it that way.
    Frame(*slider, 5 + Centre(10), 35, CInputBase::STATE_PUSHED);
    EXPECT_NE(slider->GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);
    renderer->ClearScreen();
    slider->Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(Shown(15, 35), 'k');
    EXPECT_EQ(Shown(35, 35), 't');
    EXPECT_EQ(Shown(110, 35), 't');

    // An unconfigured slider draws nothing.
    CUISlider empty(test::MakeContext(renderer, &input), loaders);
    renderer->ClearScreen();
    empty.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(Shown(15, 35), '0');
}

TEST_F(SliderTest, CloneWithStateSharesTheLayers) {
    auto slider = Make(Props());
    std::unique_ptr<IDisplayObject> copy(slider->Clone(true));
    auto& twin = dynamic_cast<CUISlider&>(*copy);
    EXPECT_EQ(twin.GetKnob(), slider->GetKnob());
    EXPECT_EQ(twin.GetBackground(), slider->GetBackground());
    EXPECT_EQ(twin.GetRange(), 90);
    EXPECT_EQ(twin.GetTravel(), 180);
    Frame(twin, Centre(10), 35, CInputBase::STATE_PUSHED);
    EXPECT_EQ(reported, std::vector<int>{0});
    EXPECT_EQ(slider->GetKnob()->GetLeft(), 10);

    std::unique_ptr<IDisplayObject> blank(slider->Clone(false));
    auto& fresh = dynamic_cast<CUISlider&>(*blank);
    EXPECT_FALSE(fresh.IsConfigured());
    EXPECT_NE(fresh.GetKnob(), slider->GetKnob());
    EXPECT_FALSE(fresh.Configure(Props()));
}

}  // namespace
}  // namespace solvane
