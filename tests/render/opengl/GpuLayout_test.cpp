// The logical screen fitted into a back buffer of another size on the GPU: scaled with bars, or
// filled and cut, and laid out again when the client area changes size; the pointer maps back to
// logical coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "display/LayerSet.h"
#include "display/SolvaneLayer.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/opengl/GpuTestSupport.h"
#include "stage/Stage.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

constexpr int LW = 64;  // the logical screen
constexpr int LH = 48;
constexpr int BLOCK = 8;

// Blocks of BLOCK x BLOCK pixels, each of its own colour, so that a misplaced or mis-scaled
// picture shows a wrong colour almost everywhere.
uint32_t PatternAt(int x, int y) {
    const uint32_t bx = uint32_t(x / BLOCK), by = uint32_t(y / BLOCK);
    return 0xFF000000u | (bx * 36 + 20) << 16 | (by * 40 + 10) << 8 | ((bx + by) % 2 ? 0xE0u : 0x30u);
}

struct TLayoutCase {
    const char* name;
    int clientWidth;
    int clientHeight;
    bool sideCut;
    float scale;  // expected, worked out by hand
    float offsetX;
    float offsetY;
};

class GpuLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        CHeadlessWindow probe(8, 8);
        if (!test::MakeGpuRenderer(probe, why)) SOLVANE_WITHOUT_GL(why);
    }

    // A stage on the GPU whose root shows the pattern over the whole logical screen.
    void Start(CHeadlessWindow& window, CStage& stage, bool sideCut) {
        m_input = std::make_unique<CInputBase>();
        CStage::COptions options;
        options.width = LW;
        options.height = LH;
        options.sideCut = sideCut;
        options.tryGpu = true;
        CRendererChoice choice;
        ASSERT_FALSE(test::InitStage(stage, window, options, m_tweens, m_input.get(), nullptr, &choice));
        ASSERT_FALSE(choice.software) << choice.gpuFailure;
        SurfacePtr image = stage.GetRenderer()->CreateSurface();
        ASSERT_FALSE(image->Create(LW, LH, ISurface::BITS_32, 0));
        image->Lock();
        for (int y = 0; y < LH; ++y) {
            uint8_t* row = image->GetLine(y);
            for (int x = 0; x < LW; ++x) {
                const uint32_t c = PatternAt(x, y);
                std::memcpy(row + 4 * x, &c, 4);
            }
        }
        image->Unlock();
        LayerPtr surface = stage.GetContext()->CreateLayer();
        surface->SetImage(image);
        auto layer = std::make_shared<CSolvaneLayer>(
            test::MakeContext(stage.GetRenderer()), CLayerSet::KIND_SURFACE,
            std::dynamic_pointer_cast<IDisplayObject>(surface), stage.GetSurfaceManager());
        ASSERT_FALSE(stage.GetRoot()->SetChild("pattern", layer));
        stage.GetRoot()->Commit();
    }

    // Draws a frame and compares the whole back buffer with the pattern scaled by `scale` and
    // placed at the offsets, black outside it, within 2 per channel. Where a scaled picture's
    // filter mixes two blocks (half a logical pixel either side of their edge) and a pixel beyond
    // that, and at the screen's edges, pixels are left out. A scaled picture may be 3 darker: its
    // filter weighs the four texels in 8-bit steps and drops each product's fraction, as the
    // software renderer does.
    static void Check(CStage& stage, const TLayoutCase& c) {
        stage.Update();
        stage.Draw();
        CSurface frame;
        stage.GetRenderer()->CaptureScreen(frame);
        ASSERT_EQ(frame.GetWidth(), c.clientWidth);
        ASSERT_EQ(frame.GetHeight(), c.clientHeight);
        const float margin = (c.scale == 1 ? 0 : 0.5f) + 1.0f / c.scale;
        int bad = 0, compared = 0;
        for (int y = 0; y < c.clientHeight; ++y) {
            for (int x = 0; x < c.clientWidth; ++x) {
                const float lx = (x + 0.5f - c.offsetX) / c.scale;
                const float ly = (y + 0.5f - c.offsetY) / c.scale;
                const auto nearEdge = [margin](float v, int size) {
                    const float inBlock = v - BLOCK * std::floor(v / BLOCK);
                    return inBlock < margin || inBlock > BLOCK - margin || std::fabs(v) < margin ||
                           std::fabs(v - float(size)) < margin;
                };
                if (nearEdge(lx, LW) || nearEdge(ly, LH)) continue;
                const bool inside = lx >= 0 && ly >= 0 && lx < LW && ly < LH;
                const uint32_t want = inside ? PatternAt(int(lx), int(ly)) : 0xFF000000u;
                const uint32_t got = frame.GetPixel({x, y});
                ++compared;
                bool same = true;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
                    same = same && d <= 2 && d >= (inside && c.scale != 1 ? -3 : -2);
                }
                if (!same && bad++ == 0)
                    ADD_FAILURE() << "first difference at (" << x << ", " << y << "): 0x" << std::hex << got
                                  << " instead of 0x" << want;
            }
        }
        EXPECT_EQ(bad, 0) << "of " << compared << " pixels compared";
        EXPECT_GT(compared, c.clientWidth * c.clientHeight / 2);
    }

    static void CheckLayout(const CStage& stage, const TLayoutCase& c) {
        EXPECT_NEAR(stage.GetViewScale(), c.scale, 1e-4);
        EXPECT_NEAR(stage.GetViewOffsetX(), c.offsetX, 1e-3);
        EXPECT_NEAR(stage.GetViewOffsetY(), c.offsetY, 1e-3);
        // The pointer in window pixels comes back in logical coordinates.
        const CInputBase* input = stage.GetContext()->input;
        ASSERT_TRUE(input);
        const CInputBase::CMousePoint p =
            input->logicalFromWindow({int(c.offsetX + 10 * c.scale), int(c.offsetY + 20 * c.scale)});
        EXPECT_NEAR(p.x, 10, 1);
        EXPECT_NEAR(p.y, 20, 1);
    }

    // What the stages of a test share; each Start makes a fresh input.
    CTweenRegistry m_tweens;
    std::unique_ptr<CInputBase> m_input;
};

const TLayoutCase kCases[] = {
    {"same size", LW, LH, false, 1, 0, 0},
    {"twice as large, no bars", 2 * LW, 2 * LH, false, 2, 0, 0},
    {"square: bars top and bottom", 128, 128, false, 2, 0, 16},
    {"wide: bars left and right", 200, 100, false, 100.0f / LH, (200 - LW * 100.0f / LH) / 2, 0},
    {"square, cut at the sides", 128, 128, true, 128.0f / LH, (128 - LW * 128.0f / LH) / 2, 0},
    {"wide, cut at top and bottom", 200, 100, true, 200.0f / LW, 0, (100 - LH * 200.0f / LW) / 2},
};

TEST_F(GpuLayoutTest, ScalesAndCentresTheLogicalScreen) {
    for (const TLayoutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CHeadlessWindow window(c.clientWidth, c.clientHeight);
        CStage stage;
        Start(window, stage, c.sideCut);
        CheckLayout(stage, c);
        Check(stage, c);
        const bool bars = !c.sideCut && (c.offsetX > 0 || c.offsetY > 0);
        EXPECT_EQ(stage.GetSideLayer(0)->GetVisible(), bars);
    }
}

TEST_F(GpuLayoutTest, FollowsTheClientAreaWhenItChangesSize) {
    for (const bool sideCut : {false, true}) {
        SCOPED_TRACE(sideCut ? "side cut" : "bars");
        CHeadlessWindow window(LW, LH);
        CStage stage;
        Start(window, stage, sideCut);
        Check(stage, kCases[0]);
        // Through every shape and back, each time with a new back buffer and layout.
        for (const TLayoutCase& c : kCases) {
            if (c.sideCut != sideCut) continue;
            SCOPED_TRACE(c.name);
            window.SetClientSize(c.clientWidth, c.clientHeight);
            stage.Relayout();
            EXPECT_EQ(stage.GetRenderer()->GetWidth(), c.clientWidth);
            EXPECT_EQ(stage.GetRenderer()->GetHeight(), c.clientHeight);
            CheckLayout(stage, c);
            Check(stage, c);
        }
        // An empty client area (a minimised window) keeps the last back buffer and layout.
        window.SetClientSize(0, 0);
        stage.Relayout();
        EXPECT_GT(stage.GetRenderer()->GetWidth(), 0);
        stage.Draw();
    }
}

}  // namespace
}  // namespace solvane
