// The software renderer's picture fitted to the window by the stage's view: the scaled copy, the
// bars with the side picture and the black around them, written into the window's frame and
// compared with a plain bilinear reference; only rows whose source changed are written again; the
// pointer is mapped back through the view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "app/AppTestSupport.h"
#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"
#include "stage/Stage.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr int LW = 40, LH = 30;  // the logical screen

// A picture whose every pixel differs from its neighbours, so a misplaced sample shows.
uint32_t Pattern(int x, int y) {
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return 0xFF000000u | ((h >> 8) & 0xFFFFFF);
}

// The side picture: three by two pixels.
uint32_t SidePixel(int x, int y) {
    static const uint32_t colours[2][3] = {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x0F1E2D}};
    return colours[y % 2][x % 3];
}

// What a window of cw x ch shows, worked out apart from the engine: the view's rules, then a
// bilinear sample between pixel centres with the edges repeated.
struct TReference {
    int cw, ch;
    bool sideCut, sidePicture;
    float s = 1, ox = 0, oy = 0;
    int barW = 0, barH = 0, bar2X = 0, bar2Y = 0;
    bool bars = false;

    TReference(int w, int h, bool cut, bool side) : cw(w), ch(h), sideCut(cut), sidePicture(side) {
        const float sx = float(cw) / LW, sy = float(ch) / LH;
        if (sx == 1 && sy == 1) return;
        s = cut ? std::max(sx, sy) : std::min(sx, sy);
        if (LW * s != float(cw)) ox = (float(cw) - LW * s) / 2;
        if (LH * s != float(ch)) oy = (float(ch) - LH * s) / 2;
        if (!cut && sx != sy) {
            bars = true;
            const bool leftRight = ox > 0;
            barW = leftRight ? int(std::floor(ox + 0.5f)) : cw;
            barH = leftRight ? ch : int(std::floor(oy + 0.5f));
            bar2X = leftRight ? cw - barW : 0;
            bar2Y = leftRight ? 0 : ch - barH;
        }
    }
    // The source row `y` of the logical screen feeds destination row `d`.
    bool RowReads(int d, int y) const {
        const double at = std::clamp((d + 0.5 - oy) / s - 0.5, 0.0, double(LH - 1));
        const int y0 = int(at);
        return y0 == y || (y0 + 1 == y && at > y0);
    }
    bool InBar(int x, int y, int& bx, int& by) const {
        if (!bars) return false;
        for (const auto& [x0, y0] : {std::pair{0, 0}, std::pair{bar2X, bar2Y}})
            if (x >= x0 && x < x0 + barW && y >= y0 && y < y0 + barH) {
                bx = x - x0;
                by = y - y0;
                return true;
            }
        return false;
    }
    bool InPicture(int x, int y) const {
        return x + 0.5 >= ox && x + 0.5 < ox + LW * double(s) && y + 0.5 >= oy &&
               y + 0.5 < oy + LH * double(s);
    }
    uint32_t Pixel(int x, int y, uint32_t (*source)(int, int)) const {
        int bx = 0, by = 0;
        if (InBar(x, y, bx, by)) return sidePicture ? SidePixel(bx, by) : 0;
        if (!InPicture(x, y)) return 0;
        const double fx = std::clamp((x + 0.5 - ox) / s - 0.5, 0.0, double(LW - 1));
        const double fy = std::clamp((y + 0.5 - oy) / s - 0.5, 0.0, double(LH - 1));
        const int x0 = int(fx), y0 = int(fy);
        const int x1 = std::min(x0 + 1, LW - 1), y1 = std::min(y0 + 1, LH - 1);
        const double wx = fx - x0, wy = fy - y0;
        uint32_t out = 0;
        for (int c = 0; c < 24; c += 8) {
            const auto ch = [&](int px, int py) { return double((source(px, py) >> c) & 0xFF); };
            const double top = ch(x0, y0) * (1 - wx) + ch(x1, y0) * wx;
            const double bottom = ch(x0, y1) * (1 - wx) + ch(x1, y1) * wx;
            out |= uint32_t(std::lround(top * (1 - wy) + bottom * wy)) << c;
        }
        return out;
    }
};

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int c = 0; c < 24; c += 8)
        if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > tolerance) return false;
    return true;
}

class StagePresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSurface side;
        ASSERT_FALSE(side.Create(3, 2, ISurface::BITS_32, 0));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                reinterpret_cast<uint32_t*>(side.GetLine(y))[x] = 0xFF000000u | SidePixel(x, y);
        CPng png;
        ASSERT_FALSE(png.Write(side, m_folder / "side.png"));
    }

    // A stage of LW x LH in `window` (which keeps its frame), the pattern in its back buffer.
    void Start(CHeadlessWindow& window, CStage& stage, bool sideCut, bool sidePicture) {
        window.KeepFrame();
        CStage::COptions options;
        options.width = LW;
        options.height = LH;
        options.sideCut = sideCut;
        if (sidePicture) options.sidePicture = m_folder / "side.png";
        ASSERT_FALSE(test::InitStage(stage, window, options, m_tweens, &m_input));
        ISurface* back = stage.GetRenderer()->GetRenderTarget();
        ASSERT_EQ(back->GetWidth(), LW) << "the back buffer keeps the logical size";
        ASSERT_EQ(back->GetHeight(), LH);
        for (int y = 0; y < LH; ++y)
            for (int x = 0; x < LW; ++x)
                reinterpret_cast<uint32_t*>(back->GetLine(y))[x] = Pattern(x, y);
    }

    // Every pixel of the window's frame in `rows` (all when empty) against the reference.
    static void ExpectFrame(CHeadlessWindow& window, const TReference& ref, uint32_t (*source)(int, int),
                            const std::set<int>& rows = {}) {
        ASSERT_EQ(window.FrameWidth(), ref.cw);
        ASSERT_EQ(window.FrameHeight(), ref.ch);
        int wrong = 0;
        for (int y = 0; y < ref.ch; ++y) {
            if (!rows.empty() && !rows.count(y)) continue;
            for (int x = 0; x < ref.cw; ++x) {
                const uint32_t got = window.FrameRow(y)[x], want = ref.Pixel(x, y, source);
                if ((got >> 24) != 0xFF || !Near(got, want, 2)) {
                    if (++wrong <= 5)
                        ADD_FAILURE()
                            << "(" << x << ", " << y << "): " << std::hex << got << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    testsupport::CScratchFolder m_folder;
    CTweenRegistry m_tweens;
    CInputBase m_input;
};

TEST_F(StagePresentTest, TheLogicalScreenIsScaledIntoTheWindowWithBarsOrCut) {
    const struct {
        const char* name;
        int cw, ch;
        bool sideCut, sidePicture;
    } cases[] = {
        {"1:1", LW, LH, false, false},
        {"twice", 80, 60, false, false},
        {"1.5 times, bars left and right", 80, 45, false, false},
        {"1.5 times, bars above and below with the side picture", 60, 50, false, true},
        {"whole pixels, bars above and below with the side picture", 40, 40, false, true},
        {"half a pixel off, one-pixel bars", 41, 30, false, false},
        {"side cut", 80, 45, true, false},
        {"smaller than the screen", 30, 20, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHeadlessWindow window(c.cw, c.ch);
        CStage stage;
        Start(window, stage, c.sideCut, c.sidePicture);
        stage.GetRenderer()->EndScene();
        ASSERT_EQ(window.PresentedRows().size(), 1u);
        EXPECT_EQ(window.PresentedRows()[0].top, 0);
        EXPECT_EQ(window.PresentedRows()[0].height, c.ch);
        const TReference ref(c.cw, c.ch, c.sideCut, c.sidePicture);
        ExpectFrame(window, ref, Pattern);
        EXPECT_FALSE(stage.GetSideLayer(0)->GetVisible()) << "the bars are the present's, not the layers'";
        // The screenshot is the logical screen as drawn, not the window.
        CSurface shot;
        EXPECT_TRUE(stage.CaptureLogicalScreen(shot)) << "nothing drawn yet";
        stage.Draw();
        ASSERT_FALSE(stage.CaptureLogicalScreen(shot));
        EXPECT_EQ(shot.GetWidth(), LW);
        EXPECT_EQ(shot.GetHeight(), LH);
    }
}

uint32_t PatternWithRow11Changed(int x, int y) {
    return y == 11 ? 0xFF000000u | (Pattern(x, y) ^ 0x808080u) : Pattern(x, y);
}

TEST_F(StagePresentTest, OnlyRowsBlendedFromChangedSourceRowsAreWrittenAgain) {
    CHeadlessWindow window(80, 45);  // 1.5 times, bars left and right
    CStage stage;
    Start(window, stage, false, false);
    IGraphicsRenderer& renderer = *stage.GetRenderer();
    renderer.EndScene();
    const TReference ref(80, 45, false, false);
    const auto mark = [&] {
        for (int y = 0; y < 45; ++y)
            std::fill(window.FrameRow(y), window.FrameRow(y) + 80, 0x12345678u);
    };

    // Nothing changed: nothing is written or shown.
    mark();
    renderer.EndScene();
    EXPECT_TRUE(window.PresentedRows().empty());
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(window.FrameRow(y)[x], 0x12345678u) << x << ", " << y;

    // One source row: the destination rows that blend it, and only the picture's part of them.
    uint32_t* row = reinterpret_cast<uint32_t*>(renderer.GetRenderTarget()->GetLine(11));
    for (int x = 0; x < LW; ++x)
        row[x] = PatternWithRow11Changed(x, 11);
    mark();
    renderer.EndScene();
    std::set<int> expected, shown;
    for (int d = 0; d < 45; ++d)
        if (ref.RowReads(d, 11)) expected.insert(d);
    for (const TFrameRows& band : window.PresentedRows())
        for (int y = band.top; y < band.top + band.height; ++y)
            shown.insert(y);
    EXPECT_EQ(shown, expected);
    ASSERT_FALSE(expected.empty());
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool written = expected.count(y) && x >= ref.barW && x < ref.bar2X;
            if (!written) {
                ASSERT_EQ(window.FrameRow(y)[x], 0x12345678u) << x << ", " << y;
            }
        }
    for (int y : expected)
        for (int x = ref.barW; x < ref.bar2X; ++x)
            ASSERT_TRUE(Near(window.FrameRow(y)[x], ref.Pixel(x, y, PatternWithRow11Changed), 2))
                << x << ", " << y;

    // After a resize the whole new frame is written and shown.
    window.SetClientSize(60, 50);
    stage.Relayout();
    mark();
    renderer.EndScene();
    ASSERT_EQ(window.PresentedRows().size(), 1u);
    EXPECT_EQ(window.PresentedRows()[0].height, 50);
    ExpectFrame(window, TReference(60, 50, false, false), PatternWithRow11Changed);
}

TEST_F(StagePresentTest, ThePointerIsMappedThroughTheView) {
    // A 40 x 40 layer at (200, 100) of a 320 x 240 screen, shown 1.5 times as large in 640 x 360
    // with bars of 80 pixels: on the window it covers 380..439 across and 150..209 down.
    CHeadlessWindow window(640, 360);
    CStage stage;
    CStage::COptions options;
    options.width = 320;
    options.height = 240;
    ASSERT_FALSE(test::InitStage(stage, window, options, m_tweens, &m_input));
    auto image = std::make_shared<CSurface>();
    ASSERT_FALSE(image->Create(40, 40, ISurface::BITS_32, 0));
    LayerPtr surface = stage.GetContext()->CreateLayer();
    surface->SetImage(image);
    int over = 0;
    surface->SetEventHandler(ILayer::EVENT_ROLLOVER, [&over] { ++over; });
    auto layer = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                 std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                 stage.GetSurfaceManager());
    layer->SetLeft(200);
    layer->SetTop(100);
    ASSERT_FALSE(stage.GetRoot()->SetChild("button", layer));
    stage.GetRoot()->Commit();
    const struct {
        int x, y;
        bool over;
    } points[] = {
        {220, 120, false},  // where the layer is on the unscaled screen
        {381, 151, true},  {438, 208, true},  {378, 180, false},
        {441, 180, false}, {410, 148, false}, {410, 211, false},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        m_input.setMouse({220, 120});
        stage.Update();
        over = 0;
        m_input.setMouse({p.x, p.y});
        stage.Update();
        EXPECT_EQ(over, p.over ? 1 : 0);
    }
}

}  // namespace
}  // namespace solvane
