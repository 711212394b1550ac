// Text tweens on a fake font whose every glyph is a box as wide and high as the size: the order
// values behind the delays, which characters and blocks each start moves, where the values start
// and end, finishing, the out-tweens of a page and the seeded random order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "TextLayerSetup.h"
#include "display/TextLayer.h"
#include "display/Tween.h"
#include "font/FakeFont.h"
#include "support/SurfaceOnlyRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

using Info = CTextLayer::CTweenInfo;

Info Tween(int param, float diff, int time, int delay) {
    Info i;
    i.param = param;
    i.diff = diff;
    i.time = time;
    i.delay = delay;
    i.ease = EASE_LINEAR;
    return i;
}

// A fade-in that shows each character at once after its delay: the delay tells its order value.
Info FadeIn(int delay = 100) {
    return Tween(Info::PARAM_ALPHA, -1.0f, 0, delay);
}

// Base size 10 and ruby size 4 on a 100 x 100 rectangle: ten characters a line.
class TextTweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFontRenderer::ResetCaches();
        font->anyCode = true;
        font->faces = {"Fake"};
    }
    void TearDown() override { CFontRenderer::ResetCaches(); }

    std::unique_ptr<CTextLayer> Make() {
        return test::MakeTextLayer(font, renderer, test::MakeContext(renderer, nullptr, &tweens));
    }

    // Runs the clock to `ms` and updates the layer as a frame does.
    void Frame(CTextLayer& t, int64_t ms) {
        tweens.UpdateAll(ms);
        t.Update(CMatrix2D(), 1.0f);
    }

    // After FadeIn(100) started at time 0: per object, the delay in hundreds of milliseconds, or
    // -1 for one the start left alone.
    std::vector<int> Steps(CTextLayer& t, const std::vector<IDisplayObject*>& objects, int maxSteps = 40) {
        std::vector<int> steps(objects.size(), -1);
        Frame(t, 0);
        std::vector<bool> waiting(objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
            waiting[i] = objects[i]->GetAlpha() == 0;
        for (int k = 0; k <= maxSteps; ++k) {
            Frame(t, 100 * k + 50);
            for (size_t i = 0; i < objects.size(); ++i)
                if (waiting[i] && objects[i]->GetAlpha() == 1) {
                    waiting[i] = false;
                    steps[i] = k;
                }
        }
        return steps;
    }

    std::shared_ptr<test::CFakeFont> font = std::make_shared<test::CFakeFont>();
    std::shared_ptr<test::CSurfaceOnlyRenderer> renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    CTweenRegistry tweens;
};

// Every character of the page: per block its base characters, then its ruby.
std::vector<IDisplayObject*> Chars(const std::vector<CTextLayer::LinePtr>& lines) {
    std::vector<IDisplayObject*> out;
    for (const auto& l : lines)
        for (const auto& b : l->blocks) {
            for (const auto& c : b->baseChars)
                out.push_back(c.get());
            for (const auto& c : b->rubyChars)
                out.push_back(c.get());
        }
    return out;
}

std::vector<IDisplayObject*> Blocks(const CTextLayer& t) {
    std::vector<IDisplayObject*> out;
    for (const auto& l : t.GetLines())
        for (const auto& b : l->blocks)
            out.push_back(b.get());
    return out;
}

TEST_F(TextTweenTest, OrderQueues) {
    struct TCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before;  // printed and started
        std::vector<std::pair<std::string, std::string>> after;   // printed since
        std::vector<int> base;
        std::vector<float> ruby;
        std::vector<int> block;
    };
    const TCase cases[] = {
        {"a ruby of three over six steps by two from its place",
         {},
         {{"12", ""}, {"abcdef", "xyz"}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         {2, 4, 6},
         {0, 1, 2}},
        {"a ruby of two over three steps by 1.5", {}, {{"abc", "xy"}}, {0, 1, 2}, {0, 1.5f}, {0}},
        {"each start counts from 0, blocks too",
         {{"12", ""}},
         {{"34", ""}, {"ab", "x"}},
         {0, 1, 2, 3},
         {2},
         {0, 1, 2}},
        {"a ruby over no base comes at its place",
         {},
         {{"12", ""}, {"", "xy"}, {"3", ""}},
         {0, 1, 2},
         {2, 2},
         {0, 1, 2, 2}},
        {"a ruby over no base is placed by its own index", {{"12", ""}}, {{"", "xy"}}, {}, {0, 0}, {0}},
        {"text across lines runs on",
         {},
         {{"123456789", ""}, {"abcdef", ""}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Make();
        for (const auto& [base, ruby] : c.before)
            ASSERT_GE(t->AddBlock(base, ruby), 0);
        t->StartTextTweens({}, true);
        for (const auto& [base, ruby] : c.after)
            ASSERT_GE(ruby.empty() ? t->AddText(base) : t->AddBlock(base, ruby), 0);
        std::vector<int> base;
        std::vector<float> ruby;
        std::vector<int> block;
        t->CollectTweenOrder(t->GetTweenStart(), base, ruby, block);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(ruby, c.ruby);
        EXPECT_EQ(block, c.block);
    }
}

TEST_F(TextTweenTest, DelaysRunOverAllLinesOfOneStartAndRestartAfterIt) {
    auto t = Make();
    // Two prints before one wait: fourteen characters over two lines get one run of delays.
    t->AddText("123456");
    t->AddText("78901234");
    ASSERT_EQ(t->GetLines().size(), 2u);
    t->StartTextTweens({FadeIn()}, true);
    EXPECT_EQ(t->GetTweenStart(), 14);
    std::vector<int> expected(14);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(Steps(*t, Chars(t->GetLines())), expected);
    EXPECT_TRUE(t->InTweensDone());

    // After the wait the new text starts again at 0 and the earlier text is left alone.
    t->AddText("ab");
    t->StartTextTweens({FadeIn()}, true);
    expected.assign(14, -1);
    expected.insert(expected.end(), {0, 1});
    EXPECT_EQ(Steps(*t, Chars(t->GetLines())), expected);

    // Without continue the whole page starts over.
    t->StartTextTweens({FadeIn()}, false);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(Steps(*t, Chars(t->GetLines())), expected);
}

TEST_F(TextTweenTest, RubyAndBlockDelays) {
    {
        SCOPED_TRACE("ruby of three over six after two characters");
        auto t = Make();
        t->AddText("12");
        t->AddBlock("abcdef", "xyz");
        t->StartTextTweens({FadeIn()}, true);
        EXPECT_EQ(Steps(*t, Chars(t->GetLines())), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 2, 4, 6}));
    }
    {
        SCOPED_TRACE("a ruby's fractional delay is cut toward zero");
        auto t = Make();
        t->AddBlock("a", "xy");
        t->StartTextTweens({FadeIn(299)}, true);
        // Ruby order 0.5 at 299 ms is 149.5 ms, cut to 149: shown by the frame at 150 ms.
        EXPECT_EQ(Steps(*t, Chars(t->GetLines())), (std::vector<int>{0, 0, 1}));
    }
    {
        SCOPED_TRACE("entire tweens count the base characters of their own start");
        auto t = Make();
        t->AddText("12");
        t->StartTextTweens({}, true);
        t->AddText("34");
        t->AddBlock("abc", "x");
        t->AddText("5");
        Info entire = FadeIn();
        entire.entire = true;
        t->StartTextTweens({entire}, true);
        EXPECT_EQ(Steps(*t, Blocks(*t)), (std::vector<int>{-1, -1, 0, 1, 2, 5}));
    }
}

TEST_F(TextTweenTest, TweensStartFromStoredValues) {
    auto t = Make();
    t->AddText("12");
    // Two infos on one parameter, and an in-type lift.
    t->StartTextTweens({Tween(Info::PARAM_ALPHA, -0.5f, 200, 0), Tween(Info::PARAM_ALPHA, -0.25f, 100, 0),
                        Tween(Info::PARAM_TOP, -20, 100, 50)},
                       true);
    const auto chars = Chars(t->GetLines());
    const auto& stored = *t->GetLines()[0]->blocks[0]->baseChars[0];
    EXPECT_FLOAT_EQ(chars[0]->GetTop(), stored.y - 20);
    Frame(*t, 0);
    Frame(*t, 1000);
    EXPECT_TRUE(t->InTweensDone());
    for (IDisplayObject* c : chars) {
        EXPECT_FLOAT_EQ(c->GetAlpha(), 1.0f);
        EXPECT_FLOAT_EQ(c->GetTop(), stored.y);
    }

    // An out-type tween moves away from the stored value and stays there.
    auto u = Make();
    u->AddText("1");
    u->StartTextTweens({Tween(Info::PARAM_LEFT, 30, 100, 0)}, true);
    u->StartTextTweens({}, true);
    Info out = Tween(Info::PARAM_LEFT, 30, 100, 0);
    out.out = true;
    u->StartTextTweens({out}, false);
    const auto& c = *u->GetLines()[0]->blocks[0]->baseChars[0];
    Frame(*u, 0);
    Frame(*u, 1000);
    EXPECT_FLOAT_EQ(c.GetLeft(), c.x + 30);
}

TEST_F(TextTweenTest, InfosThatMakeNoTween) {
    auto t = Make();
    t->AddText("12");
    Info none = FadeIn();
    none.param = Info::PARAM_NONE;
    t->StartTextTweens({none}, true);
    EXPECT_TRUE(t->GetInTweenIds().empty());
    EXPECT_EQ(t->GetTweenStart(), 2);
    EXPECT_EQ(tweens.Count(), 0u);
    for (IDisplayObject* c : Chars(t->GetLines()))
        EXPECT_FLOAT_EQ(c->GetAlpha(), 1.0f);
}

TEST_F(TextTweenTest, DelaysDoNotWrapAround) {
    auto t = Make();
    t->AddText("123");
    t->StartTextTweens({FadeIn(INT_MAX)}, true);
    const auto chars = Chars(t->GetLines());
    Frame(*t, 0);
    Frame(*t, 1000);
    EXPECT_FLOAT_EQ(chars[0]->GetAlpha(), 1.0f);
    // INT_MAX × 2 in 32 bits would be -2: shown at once.
    EXPECT_FLOAT_EQ(chars[1]->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(chars[2]->GetAlpha(), 0.0f);
    EXPECT_FALSE(t->InTweensDone());
}

TEST_F(TextTweenTest, FinishingInTweens) {
    auto t = Make();
    t->AddText("1234");
    t->StartTextTweens({FadeIn(), Tween(Info::PARAM_TOP, -20, 1000, 100)}, true);
    Frame(*t, 0);
    Frame(*t, 150);
    EXPECT_FALSE(t->InTweensDone());
    // The two fades that ended have left the set; six tweens still run.
    EXPECT_EQ(t->GetInTweenIds().size(), 6u);
    t->FinishInTweens();
    EXPECT_TRUE(t->InTweensDone());
    EXPECT_TRUE(t->GetInTweenIds().empty());
    const auto& first = *t->GetLines()[0]->blocks[0]->baseChars[0];
    for (IDisplayObject* c : Chars(t->GetLines())) {
        EXPECT_FLOAT_EQ(c->GetAlpha(), 1.0f);
        EXPECT_FLOAT_EQ(c->GetTop(), first.y);
    }
    EXPECT_TRUE(t->IsArranged());

    t->StartTextTweens({FadeIn()}, false);
    EXPECT_FALSE(t->InTweensDone());
    t->FinishInTweensAndRearrange();
    EXPECT_TRUE(t->InTweensDone());
    EXPECT_FALSE(t->IsArranged());

    // Ended tweens leave the id set at the next frame.
    t->StartTextTweens({FadeIn(0)}, false);
    Frame(*t, 2000);
    Frame(*t, 2001);
    EXPECT_TRUE(t->GetInTweenIds().empty());

    // Tweens that outlive their layer touch nothing.
    t->StartTextTweens({FadeIn()}, false);
    t.reset();
    tweens.UpdateAll(3000);
    tweens.UpdateAll(9000);
    EXPECT_EQ(tweens.Count(), 0u);
}

TEST_F(TextTweenTest, OutTweensLeaveWithTheOldPage) {
    auto t = Make();
    Info out = Tween(Info::PARAM_ALPHA, -1.0f, 100, 100);
    out.out = true;

    t->NewPage({out});  // nothing placed: nothing happens
    EXPECT_TRUE(t->GetOldLines().empty());

    t->AddText("123");
    t->StartTextTweens({Tween(Info::PARAM_TOP, -20, 1000, 0)}, true);
    const auto page = t->GetLines();
    t->NewPage({out});
    // The in-tweens jumped to their ends before the page went out.
    EXPECT_TRUE(t->InTweensDone());
    EXPECT_EQ(t->GetOldLines(), page);
    EXPECT_EQ(t->GetOutTweenIds().size(), 3u);
    EXPECT_FALSE(t->OutTweensDone());
    const auto old = Chars(page);
    const float top = dynamic_cast<CTextLayer::COneChar*>(old[0])->y;
    Frame(*t, 0);
    for (IDisplayObject* c : old)
        EXPECT_FLOAT_EQ(c->GetTop(), top);
    Frame(*t, 50);
    EXPECT_FLOAT_EQ(old[0]->GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(old[2]->GetAlpha(), 1.0f);
    EXPECT_FALSE(t->OutTweensDone());
    EXPECT_FALSE(t->GetOldLines().empty());
    Frame(*t, 400);
    EXPECT_TRUE(t->OutTweensDone());
    EXPECT_FLOAT_EQ(old[2]->GetAlpha(), 0.0f);
    EXPECT_TRUE(t->GetOldLines().empty());

    // A page going out while the one before still leaves: the earlier one ends and goes at once.
    t->AddText("45");
    t->NewPage({out});
    const auto second = t->GetOldLines();
    Frame(*t, 500);
    t->AddText("6");
    t->NewPage({out});
    for (IDisplayObject* c : Chars(second))
        EXPECT_FLOAT_EQ(c->GetAlpha(), 0.0f);
    EXPECT_EQ(t->GetOutTweenIds().size(), 1u);
    EXPECT_EQ(Chars(t->GetOldLines()).size(), 1u);

    // Clearing ends them too and keeps nothing.
    t->AddText("7");
    t->ClearPage();
    EXPECT_TRUE(t->GetOldLines().empty());
    EXPECT_TRUE(t->OutTweensDone());
    EXPECT_TRUE(t->GetOutTweenIds().empty());
}

TEST_F(TextTweenTest, RandomDelayIsASeededShuffle) {
    const auto run = [this](uint32_t seed, bool entire) {
        auto t = Make();
        t->SetTweenSeed(seed);
        t->AddText("1234567890abcd");  // "abcd" is one word block
        Info info = FadeIn();
        info.randomDelay = true;
        info.entire = entire;
        t->StartTextTweens({info}, true);
        return Steps(*t, entire ? Blocks(*t) : Chars(t->GetLines()));
    };
    for (bool entire : {false, true}) {
        SCOPED_TRACE(entire ? "blocks" : "characters");
        const std::vector<int> a = run(7, entire);
        EXPECT_EQ(run(7, entire), a);
        EXPECT_NE(run(8, entire), a);
        std::vector<int> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        // The same delays as in order, only shuffled.
        const std::vector<int> chars = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        const std::vector<int> blocks = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_EQ(sorted, entire ? blocks : chars);
        EXPECT_NE(a, sorted);
    }
}

}  // namespace
}  // namespace solvane
