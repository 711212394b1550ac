// Links in message text on a fake font whose every glyph is a box of the size: the highlight of
// each link character, the pulse over the frames, hover over any character lighting the whole
// link, the click running the action once, disabling and enabling, pages and cloning.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TextLayerSetup.h"
#include "display/LinkableTextLayer.h"
#include "display/SurfaceLayer.h"
#include "font/FakeFont.h"
#include "support/SurfaceOnlyRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

using Char = CLinkableTextLayer::CLinkableOneChar;
using CharPtr = CLinkableTextLayer::LinkableCharPtr;

class CHandInput : public CInputBase {
public:
    void Pointer(float x, float y) {
        m_mouse.x = x;
        m_mouse.y = y;
    }
    void Button(int state) { setRawState(CODE_LBUTTON, state); }
};

class CBoxFont : public test::CFakeFont {
public:
    bool GetGlyph(uint32_t code, TGlyph& glyph) override {
        if (anyCode) glyphs.erase(code);
        return CFakeFont::GetGlyph(code, glyph);
    }
};

// Base size 10 and ruby size 4 on a 100 x 100 rectangle: ten Japanese characters a line.
class LinkableTextLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFontRenderer::ResetCaches();
        font->anyCode = true;
        font->faces = {"Fake"};
        t = Make();
    }
    void TearDown() override {
        t.reset();
        CFontRenderer::ResetCaches();
    }

    std::unique_ptr<CLinkableTextLayer> Make() {
        return test::MakeTextLayer<CLinkableTextLayer>(font, renderer,
                                                       test::MakeContext(renderer, &input, &tweens));
    }

    // Eight plain characters, then a link of four that wraps (two on each line), then two plain.
    void TwoLineLink() {
        t->AddText("あいうえおかきく");
        t->BeginLink([this] { ++clicks; });
        t->AddText("けこさし");
        t->EndLink();
        t->AddText("すせ");
    }

    // One frame at time `now`: the pointer and button as given, the layer's update, the tweens.
    void Frame(float x, float y, int button, int64_t now, CLinkableTextLayer* layer = nullptr) {
        input.Pointer(x, y);
        input.Button(button);
        (layer ? layer : t.get())->Update(CMatrix2D(), 1.0f);
        tweens.UpdateAll(now);
    }
    // A frame with the pointer inside the highlight of `c` (or at the far corner with null).
    void FrameOver(const CharPtr& c, int button, int64_t now, CLinkableTextLayer* layer = nullptr) {
        if (!c) return Frame(-500, -500, button, now, layer);
        auto* h = dynamic_cast<CDisplayObject*>(c->highlight.get());
        ASSERT_NE(h, nullptr);
        const TPoint<float> p = h->GetWorldMatrix().Apply(1, 1);
        Frame(p.x - 0.5f, p.y - 0.5f, button, now, layer);
    }

    static std::vector<CharPtr> AllChars(const CTextLayer& layer) {
        std::vector<CharPtr> out;
        for (const auto& l : layer.GetLines())
            for (const auto& b : l->blocks)
                for (const auto* chars : {&b->baseChars, &b->rubyChars})
                    for (const auto& c : *chars)
                        out.push_back(std::dynamic_pointer_cast<Char>(c));
        return out;
    }

    std::shared_ptr<CBoxFont> font = std::make_shared<CBoxFont>();
    std::shared_ptr<test::CSurfaceOnlyRenderer> renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    CHandInput input;
    CTweenRegistry tweens;
    std::unique_ptr<CLinkableTextLayer> t;
    int clicks = 0;
};

TEST_F(LinkableTextLayerTest, LinkCharactersGetAWhiteAddedBandOverTheirLine) {
    CTextLayer::CProperty& p = t->GetProperty();
    p.spaceTop = 1;
    p.spaceMiddle = 2;
    p.spaceBottom = 3;
    p.kerning = 0.5f;
    t->AddText("あ");
    t->BeginLink([] {});
    t->AddBlock("いう", "ab");
    t->EndLink();
    t->AddText("え");

    const std::vector<CharPtr> chars = AllChars(*t);
    ASSERT_EQ(chars.size(), 6u);
    // Base characters: ceil(10 + 0.5) x (10 + 2 + 3), raised by the middle space; ruby ones
    // 4 x (4 + 1), raised by the top space.
    struct TCase {
        size_t i;
        bool lit;
        int w, h;
        float top;
    } cases[] = {
        {0, false, 0, 0, 0}, {1, true, 11, 15, -2}, {2, true, 11, 15, -2},
        {3, true, 4, 5, -1}, {4, true, 4, 5, -1},   {5, false, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.i);
        const CharPtr& ch = chars[c.i];
        ASSERT_NE(ch, nullptr);
        if (!c.lit) {
            EXPECT_EQ(ch->highlight, nullptr);
            continue;
        }
        ASSERT_NE(ch->highlight, nullptr);
        SurfacePtr image = ch->highlight->GetImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), c.w);
        EXPECT_EQ(image->GetHeight(), c.h);
        EXPECT_EQ(image->GetPixelBits(), ISurface::BITS_32_ALPHA);
        image->Lock();
        EXPECT_EQ(image->GetPixel({c.w - 1, c.h - 1}), 0xFFFFFFFFu);
        image->Unlock();
        EXPECT_FLOAT_EQ(ch->highlight->GetTop(), c.top);
        EXPECT_EQ(ch->highlight->GetAlpha(), 0.0f);
        EXPECT_EQ(ch->highlight->GetLayerMode(), IDisplayObject::MODE_ADD);
        EXPECT_TRUE(ch->EventsEnabled());
    }
    ASSERT_EQ(t->GetLinks().size(), 1u);
    // Base characters first, then the ruby.
    EXPECT_EQ(t->GetLinks()[0]->characters, (std::vector<CharPtr>{chars[1], chars[2], chars[3], chars[4]}));
}

TEST_F(LinkableTextLayerTest, ScriptSizedSpacingMakesNoHugeOrEmptyHighlight) {
    CTextLayer::CProperty& p = t->GetProperty();
    p.width = 1e10f;
    p.kerning = 1e9f;
    t->BeginLink([] {});
    t->AddText("あ");
    p.kerning = -20;
    t->AddText("い");
    const std::vector<CharPtr> chars = AllChars(*t);
    ASSERT_EQ(chars.size(), 2u);
    const CharPtr wide = chars[0];
    const CharPtr none = chars[1];
    ASSERT_NE(wide->highlight, nullptr);
    EXPECT_EQ(wide->highlight->GetImage()->GetWidth(), CLinkableTextLayer::MAX_HIGHLIGHT_SIDE);
    EXPECT_EQ(none->highlight, nullptr);
}

TEST_F(LinkableTextLayerTest, HoverOnOneCharacterPulsesTheWholeLinkAcrossLines) {
    TwoLineLink();
    const std::vector<CharPtr> chars = AllChars(*t);
    ASSERT_EQ(chars.size(), 14u);
    const std::vector<CharPtr> link(chars.begin() + 8, chars.begin() + 12);
    ASSERT_EQ(t->GetLines().size(), 2u);
    ASSERT_EQ(t->GetLines()[1]->blocks[0]->baseChars[0], link[2]);  // the link wraps

    FrameOver(nullptr, CInputBase::STATE_UP, 0);
    // Pointer onto the last character, on the second line; the pulse starts with the tweens of
    // the next frame.
    FrameOver(link[3], CInputBase::STATE_UP, 1000);
    EXPECT_TRUE(t->GetLinks()[0]->highlighted);
    struct TStep {
        int64_t now;
        bool over;
        float alpha;
    } steps[] = {
        {1000, true, 0.0f},
        {1250, true, 0.25f},
        {1500, true, 0.5f},
        {1750, true, 0.25f},
        {2000, true, 0.0f},
        {2250, true, 0.25f},
        // Away while rising: it rises to the top once more, comes back to 0 and stops.
        {2300, false, 0.3f},
        {2500, false, 0.5f},
        {2750, false, 0.25f},
        {3000, false, 0.0f},
        {3500, false, 0.0f},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.now);
        FrameOver(s.over ? link[1] : nullptr, CInputBase::STATE_UP, s.now);
        for (const CharPtr& c : link)
            EXPECT_NEAR(c->highlight->GetAlpha(), s.alpha, 1e-4);
    }
    EXPECT_FALSE(t->GetLinks()[0]->highlighted);
    for (const CharPtr& c : link)
        EXPECT_FALSE(tweens.Contains(c->highlightTween));
    for (size_t i : {0u, 7u, 12u, 13u})
        EXPECT_EQ(chars[i]->highlight, nullptr);
    EXPECT_EQ(clicks, 0);
}

TEST_F(LinkableTextLayerTest, LeavingWhileFallingEndsThatSwing) {
    TwoLineLink();
    const CharPtr c = AllChars(*t)[8];
    FrameOver(nullptr, CInputBase::STATE_UP, 0);
    FrameOver(c, CInputBase::STATE_UP, 1000);
    FrameOver(c, CInputBase::STATE_UP, 1600);  // 0.4 on the way down
    FrameOver(nullptr, CInputBase::STATE_UP, 1750);
    EXPECT_NEAR(c->highlight->GetAlpha(), 0.25f, 1e-4);
    FrameOver(nullptr, CInputBase::STATE_UP, 2000);
    FrameOver(nullptr, CInputBase::STATE_UP, 2250);
    EXPECT_EQ(c->highlight->GetAlpha(), 0.0f);
    EXPECT_FALSE(tweens.Contains(c->highlightTween));
}

TEST_F(LinkableTextLayerTest, ClickRunsTheActionOnceAndLinksStayInertUntilEnabled) {
    int other = 0;
    t->BeginLink([this] { ++clicks; });
    t->AddText("あい");
    t->BeginLink([&other] { ++other; });
    t->AddText("うえ");
    t->AddText("お");
    const std::vector<CharPtr> chars = AllChars(*t);
    ASSERT_EQ(chars.size(), 5u);
    EXPECT_NE(chars[4]->highlight, nullptr);  // still inside the second link: nothing ended it

    FrameOver(nullptr, CInputBase::STATE_UP, 0);
    FrameOver(chars[1], CInputBase::STATE_UP, 100);
    FrameOver(chars[1], CInputBase::STATE_PUSHED, 200);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(other, 0);
    for (const CharPtr& c : chars) {
        EXPECT_FALSE(c->EventsEnabled());
        EXPECT_EQ(c->highlight->GetAlpha(), 0.0f);
        EXPECT_EQ(c->highlightTween, 0);
    }

    // Inert: neither clicks nor hover do anything, on either link.
    struct TTry {
        size_t c;
        int button;
    } tries[] = {{1, CInputBase::STATE_UP},
                 {1, CInputBase::STATE_PUSHED},
                 {2, CInputBase::STATE_UP},
                 {3, CInputBase::STATE_PUSHED}};
    int64_t now = 300;
    for (const TTry& x : tries) {
        FrameOver(chars[x.c], x.button, now += 100);
        EXPECT_EQ(clicks + other, 1);
        for (const auto& link : t->GetLinks())
            EXPECT_FALSE(link->highlighted);
    }

    t->EnableLinks();
    FrameOver(nullptr, CInputBase::STATE_UP, now += 100);
    FrameOver(chars[3], CInputBase::STATE_UP, now += 100);
    EXPECT_TRUE(t->GetLinks()[1]->highlighted);
    EXPECT_FALSE(t->GetLinks()[0]->highlighted);
    FrameOver(chars[3], CInputBase::STATE_PUSHED, now += 100);
    FrameOver(chars[3], CInputBase::STATE_HELD, now += 100);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(other, 1);
}

TEST_F(LinkableTextLayerTest, DisableStopsAGlowingLinkAtOnce) {
    TwoLineLink();
    const CharPtr c = AllChars(*t)[9];
    FrameOver(nullptr, CInputBase::STATE_UP, 0);
    FrameOver(c, CInputBase::STATE_UP, 100);
    FrameOver(c, CInputBase::STATE_UP, 350);
    ASSERT_GT(c->highlight->GetAlpha(), 0.0f);
    t->DisableLinks();
    EXPECT_EQ(c->highlight->GetAlpha(), 0.0f);
    FrameOver(c, CInputBase::STATE_PUSHED, 600);
    EXPECT_EQ(c->highlight->GetAlpha(), 0.0f);
    EXPECT_EQ(clicks, 0);
}

TEST_F(LinkableTextLayerTest, TheNextFrameEndsAnOpenLinkAndANewPageDropsTheLinks) {
    t->BeginLink([this] { ++clicks; });
    t->AddText("あ");
    // Arranging for the tweens is no frame: the text after it still belongs to the link.
    t->FinishInTweensAndRearrange();
    t->AddText("い");
    EXPECT_TRUE(t->IsLinkOpen());
    Frame(-500, -500, CInputBase::STATE_UP, 0);  // a click wait: frames pass
    EXPECT_FALSE(t->IsLinkOpen());
    t->AddText("う");
    const std::vector<CharPtr> chars = AllChars(*t);
    ASSERT_EQ(t->GetLinks().size(), 1u);
    EXPECT_EQ(t->GetLinks()[0]->characters, (std::vector<CharPtr>{chars[0], chars[1]}));
    EXPECT_EQ(chars[2]->highlight, nullptr);

    t->BeginLink([this] { ++clicks; });
    t->ClearPage();
    EXPECT_TRUE(t->GetLinks().empty());
    EXPECT_FALSE(t->IsLinkOpen());
    t->AddText("え");
    EXPECT_EQ(AllChars(*t)[0]->highlight, nullptr);
}

TEST_F(LinkableTextLayerTest, APageTweeningOutKeepsNoLiveLinks) {
    TwoLineLink();
    const CharPtr c = AllChars(*t)[8];
    FrameOver(nullptr, CInputBase::STATE_UP, 0);
    FrameOver(c, CInputBase::STATE_UP, 100);
    FrameOver(c, CInputBase::STATE_UP, 350);
    CTextLayer::CTweenInfo out;
    out.param = CTextLayer::CTweenInfo::PARAM_ALPHA;
    out.diff = -1;
    out.time = 1000;
    out.out = true;
    t->NewPage({out});
    ASSERT_FALSE(t->GetOldLines().empty());
    EXPECT_EQ(c->highlight->GetAlpha(), 0.0f);
    EXPECT_FALSE(c->EventsEnabled());
    FrameOver(c, CInputBase::STATE_PUSHED, 400);
    EXPECT_EQ(clicks, 0);
}

// The action may end the page or the layer it was clicked in; the frame must then stop touching
// them.
TEST_F(LinkableTextLayerTest, ActionMayClearThePageOrRemoveTheLayer) {
    struct TCase {
        const char* name;
        bool removeLayer;
        bool empty;
    } cases[] = {{"clear page", false, false}, {"remove layer", true, false}, {"empty action", false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        t = Make();
        int runs = 0;
        if (c.empty)
            t->BeginLink(nullptr);
        else
            t->BeginLink([this, &c, &runs] {
                ++runs;
                if (c.removeLayer)
                    t.reset();
                else
                    t->ClearPage();
            });
        t->AddText("あい");
        t->BeginLink([&runs] { runs += 10; });
        t->AddText("う");
        const CharPtr first = AllChars(*t)[0];
        CLinkableTextLayer* layer = t.get();
        FrameOver(nullptr, CInputBase::STATE_UP, 0, layer);
        FrameOver(first, CInputBase::STATE_PUSHED, 100, layer);
        EXPECT_EQ(runs, c.empty ? 0 : 1);
        EXPECT_EQ(t == nullptr, c.removeLayer);
        if (t) {
            EXPECT_FALSE(first->EventsEnabled());
            FrameOver(nullptr, CInputBase::STATE_UP, 200);
        }
    }
}

TEST_F(LinkableTextLayerTest, CloneHasItsOwnLinksOverItsOwnCharacters) {
    TwoLineLink();
    t->BeginLink([this] { clicks += 100; });
    t->AddText("そ");
    t->EndLink();
    t->DisableLinks();
    t->EnableLinks();
    // The original glows; its copy starts dark.
    const CharPtr original = AllChars(*t)[9];
    FrameOver(nullptr, CInputBase::STATE_UP, 0);
    FrameOver(original, CInputBase::STATE_UP, 100);
    FrameOver(original, CInputBase::STATE_UP, 350);

    std::unique_ptr<CLinkableTextLayer> copy(dynamic_cast<CLinkableTextLayer*>(t->Clone(true)));
    ASSERT_NE(copy, nullptr);
    const std::vector<CharPtr> chars = AllChars(*copy);
    ASSERT_EQ(chars.size(), 15u);
    ASSERT_EQ(copy->GetLinks().size(), 2u);
    EXPECT_EQ(copy->GetLinks()[0]->characters, (std::vector<CharPtr>(chars.begin() + 8, chars.begin() + 12)));
    EXPECT_EQ(copy->GetLinks()[1]->characters, (std::vector<CharPtr>{chars[14]}));
    for (const auto& link : copy->GetLinks()) {
        EXPECT_EQ(link->owner, copy.get());
        EXPECT_FALSE(link->highlighted);
    }
    EXPECT_EQ(chars[0]->highlight, nullptr);
    for (size_t i = 8; i < 12; ++i) {
        EXPECT_NE(chars[i]->highlight, AllChars(*t)[i]->highlight);
        EXPECT_EQ(chars[i]->highlight->GetAlpha(), 0.0f);
        EXPECT_EQ(chars[i]->highlightTween, 0);
    }

    // A click on the copy runs the copied action and quiets only the copy's links.
    FrameOver(nullptr, CInputBase::STATE_UP, 400, copy.get());
    FrameOver(chars[14], CInputBase::STATE_PUSHED, 500, copy.get());
    EXPECT_EQ(clicks, 100);
    EXPECT_FALSE(chars[14]->EventsEnabled());
    EXPECT_TRUE(original->EventsEnabled());
    FrameOver(original, CInputBase::STATE_PUSHED, 600);
    EXPECT_EQ(clicks, 101);

    // Copied from a layer whose links were clicked, the copy's links are inert as well.
    std::unique_ptr<CLinkableTextLayer> again(dynamic_cast<CLinkableTextLayer*>(t->Clone(true)));
    for (const CharPtr& c : AllChars(*again))
        EXPECT_FALSE(c->EventsEnabled());
}

}  // namespace
}  // namespace solvane
