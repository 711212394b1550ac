// Layer containers: child order, paths and container creation, the pending and current states
// with copy-on-write and Commit, the change summary, and the off-screen rendering of containers
// drawn through the software renderer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/LayerSet.h"
#include "display/SurfaceLayer.h"
#include "platform/Window.h"
#include "render/software/SoftwareRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

// A display body that writes its name into a log each time it is drawn.
class CSpyBody : public CDisplayObject {
public:
    CSpyBody(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    IDisplayObject* Clone(bool /*copyState*/) const override { return new CSpyBody(*this); }
    void OnDraw(const CMatrix2D&, float, int) override { m_log->push_back(m_name); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

std::shared_ptr<CLayerSet> Spy(std::vector<std::string>* log, const std::string& name) {
    return std::make_shared<CLayerSet>(nullptr, CLayerSet::KIND_DISPLAY,
                                       std::make_shared<CSpyBody>(log, name));
}

void Ok(bool failed) {
    ASSERT_FALSE(failed);
}

TEST(ChildNameOrder, ComparesNumbersByValueAndEverythingElseByBytes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"-1", "9", -1},
        {"9", "10", -1},
        {"10", "x", -1},
        {"a", "b", -1},
        {"ab", "abc", -1},  // a prefix comes first
        {"2", "10", -1},
        {"-10", "-2", -1},
        {"", "1", -1},  // "" and "-" are numbers of value 0
        {"-", "1", -1},
        {"-5", "", -1},
        // Values far beyond 64 bits compare without overflow.
        {"99999999999999999999999", "100000000000000000000000", -1},
        {"-100000000000000000000000", "-99999999999999999999999", -1},
        {"18446744073709551617", "1", 1},
        // Equal values of distinct spellings stay distinct, ordered by their bytes.
        {"1", "01", 1},
        {"-0", "0", -1},
        {"", "-", -1},
        {"7", "7", 0},
        // Names below "-" come before every number, the rest after them.
        {"!a", "5", -1},
        {"1a", "99", 1},
        {"-x", "-999", 1},
    };
    for (const Case& c : cases) {
        int got = CChildNameLess::Compare(c.a, c.b);
        got = got < 0 ? -1 : (got > 0 ? 1 : 0);
        EXPECT_EQ(got, c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(-got, CChildNameLess::Compare(c.b, c.a) < 0
                            ? -1
                            : (CChildNameLess::Compare(c.b, c.a) > 0 ? 1 : 0))
            << c.b << " vs " << c.a;
    }
}

TEST(ChildNameOrder, IsAStrictWeakOrderSoNoNameReplacesAnother) {
    const std::vector<std::string> names = {"",   "-",   "-0", "0",   "00", "1",  "01", "2", "10", "1a",
                                            "2a", "10a", "-1", "-01", "-x", "!",  "a",  "b", "ab", "~",
                                            "9",  "09",  "-9", "x",   " 1", "1 ", "+1", ".", "/a", "z9"};
    CChildNameLess less;
    for (const auto& a : names) {
        EXPECT_FALSE(less(a, a)) << a;
        for (const auto& b : names) {
            if (a != b) {
                EXPECT_NE(less(a, b), less(b, a)) << a << " / " << b;
            }
            for (const auto& c : names) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
                }
            }
        }
    }
    CLayerSet set(test::MakeContext(nullptr));
    for (const auto& n : names)
        Ok(set.SetChild(n, std::make_shared<CLayerSet>(nullptr)));
    // "." separates (it went below the container ""); every other name has its own entry.
    EXPECT_EQ(set.GetPendingChildren().size(), names.size() - 1);
}

TEST(LayerPaths, SplitHonoursTheScriptEncoding) {
    std::string_view first, rest;
    constexpr MULTIBYTE SJIS = MULTIBYTE::SHIFT_JIS;
    EXPECT_TRUE(CLayerSet::SplitPath("ui.menu.button1", SJIS, first, rest));
    EXPECT_EQ(first, "ui");
    EXPECT_EQ(rest, "menu.button1");
    EXPECT_FALSE(CLayerSet::SplitPath("plain", SJIS, first, rest));
    EXPECT_EQ(first, "plain");
    EXPECT_EQ(rest, "");

    // A lead byte followed by '.' is one character in Shift_JIS, while in UTF-8 0xE3 0x81 0x82 is
    // one character and the '.' after it separates.
    const std::string sjis = std::string("a\x81.b", 4);
    const std::string utf8 = "\xE3\x81\x82.b";
    EXPECT_FALSE(CLayerSet::SplitPath(sjis, SJIS, first, rest));
    EXPECT_FALSE(CLayerSet::SplitPath(utf8, SJIS, first, rest));  // read as Shift_JIS, 0x82 swallows '.'
    EXPECT_TRUE(CLayerSet::SplitPath(utf8, MULTIBYTE::UTF_8, first, rest));
    EXPECT_EQ(first, "\xE3\x81\x82");
    EXPECT_EQ(rest, "b");

    // Each tree splits by its own context: two engines of different encodings side by side.
    CLayerSet utf8Tree(test::MakeContext(nullptr, nullptr, nullptr, MULTIBYTE::UTF_8));
    CLayerSet sjisTree(test::MakeContext(nullptr));
    EXPECT_TRUE(utf8Tree.SplitPath(utf8, first, rest));
    EXPECT_FALSE(sjisTree.SplitPath(utf8, first, rest));
}

TEST(LayerPaths, CreatesContainersOnTheWayButNeverUnderABody) {
    std::vector<std::string> log;
    CLayerSet root(test::MakeContext(nullptr));
    auto leaf = Spy(&log, "leaf");
    Ok(root.SetChild("a.b.c", leaf));
    auto a = std::dynamic_pointer_cast<CLayerSet>(root.FindLayer("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetKind(), CLayerSet::KIND_CONTAINER);
    ASSERT_TRUE(root.FindLayer("a.b"));
    EXPECT_EQ(root.FindLayer("a.b.c"), leaf);
    EXPECT_EQ(root.FindLayer("a.x"), nullptr);
    EXPECT_EQ(root.FindLayer("a.b.c.d"), nullptr);  // through a body

    // Under a layer with a body nothing is inserted.
    auto image = Spy(&log, "image");
    Ok(root.SetChild("img", image));
    EXPECT_TRUE(root.SetChild("img.c", leaf));
    EXPECT_EQ(root.FindLayer("img.c"), nullptr);

    // Deleting a missing path creates nothing.
    EXPECT_TRUE(root.SetChild("q.r", nullptr));
    EXPECT_EQ(root.FindLayer("q"), nullptr);

    Ok(root.SetChild("a.b.c", nullptr));
    EXPECT_EQ(root.FindLayer("a.b.c"), nullptr);
    EXPECT_TRUE(root.SetChild("a.b.c", nullptr));

    // A path deeper than the limit is refused instead of recursing without end.
    std::string deep = "n";
    for (int i = 0; i < CLayerSet::MAX_PATH_DEPTH + 5; ++i)
        deep += ".n";
    EXPECT_TRUE(root.SetChild(deep, leaf));
}

TEST(LayerTree, ChildrenAreDrawnInNameOrder) {
    std::vector<std::string> log;
    CLayerSet root(test::MakeContext(nullptr));
    for (const char* name : {"10", "x", "9", "-1"})
        Ok(root.SetChild(name, Spy(&log, name)));
    root.Commit();
    root.Update(CMatrix2D(), 1);
    root.Draw(CMatrix2D(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"-1", "9", "10", "x"}));
}

TEST(LayerTree, PendingChangesShowOnlyAfterCommit) {
    std::vector<std::string> log;
    CLayerSet root(test::MakeContext(nullptr));
    Ok(root.SetChild("a", Spy(&log, "a")));
    root.Draw(CMatrix2D(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(root.GetCurrentChildren().empty());
    // The pending state is drawn by its own pass (the transition capture).
    root.DrawPending(CMatrix2D(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"a"});

    root.Commit();
    log.clear();
    root.Draw(CMatrix2D(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_EQ(&root.GetCurrentChildren(), &root.GetPendingChildren());

    // A deletion too waits for the commit.
    Ok(root.SetChild("a", nullptr));
    log.clear();
    root.Draw(CMatrix2D(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    root.Commit();
    log.clear();
    root.Draw(CMatrix2D(), 1);
    EXPECT_TRUE(log.empty());
}

TEST(LayerTree, EditedBodyIsSeparateUntilCommitWhileSettersReachBoth) {
    std::vector<std::string> log;
    auto layer = Spy(&log, "s");
    auto shared = layer->GetCurrentBody();
    EXPECT_EQ(layer->GetPendingBody(), shared);

    auto edit = layer->GetEditableBody();
    EXPECT_NE(edit, shared);
    edit->SetLeft(40);
    EXPECT_EQ(layer->GetLeft(), 0);  // getters read the current body

    // A setter through the layer (what a tween does) changes both bodies at once.
    layer->SetTop(7);
    EXPECT_EQ(layer->GetTop(), 7);
    EXPECT_EQ(layer->GetPendingBody()->GetTop(), 7);
    EXPECT_EQ(layer->GetPendingBody()->GetLeft(), 40);

    layer->Commit();
    EXPECT_EQ(layer->GetLeft(), 40);
    EXPECT_EQ(layer->GetCurrentBody(), layer->GetPendingBody());
    EXPECT_EQ(layer->GetCurrentBody(), edit);
}

TEST(LayerTree, SurfaceBodyIsClonedWithItsContent) {
    auto content = std::make_shared<CLayer>(nullptr, nullptr);
    auto image = std::make_shared<CSurface>();
    ASSERT_FALSE(image->Create(2, 2, ISurface::BITS_32_ALPHA, 0));
    content->SetImage(image);
    CLayerSet layer(test::MakeContext(nullptr), CLayerSet::KIND_SURFACE, content);
    EXPECT_EQ(layer.GetKind(), CLayerSet::KIND_SURFACE);
    EXPECT_EQ(layer.GetImage(), image);

    auto edit = layer.GetEditableBody();
    EXPECT_NE(layer.GetPendingContent(), content);
    EXPECT_EQ(layer.GetPendingContent().get(), dynamic_cast<ILayer*>(edit.get()));
    // Layer operations reach both contents.
    layer.SetColorKey(0xFF00FF);
    EXPECT_EQ(content->GetColorKey(), 0xFF00FF);
    EXPECT_EQ(layer.GetPendingContent()->GetColorKey(), 0xFF00FF);
    layer.SetImage(nullptr);
    EXPECT_EQ(layer.GetPendingContent()->GetImage(), nullptr);
    EXPECT_EQ(layer.GetImage(), nullptr);

    // A body that is no layer cannot be a surface body.
    CLayerSet odd(test::MakeContext(nullptr), CLayerSet::KIND_SURFACE, std::make_shared<CDisplayObject>());
    EXPECT_EQ(odd.GetKind(), CLayerSet::KIND_DISPLAY);
    EXPECT_EQ(odd.GetImage(), nullptr);
}

TEST(LayerTree, ChangeSummaryFollowsRealChangesOnly) {
    std::vector<std::string> log;
    auto root = std::make_shared<CLayerSet>(nullptr);
    auto leaf = Spy(&log, "leaf");
    Ok(root->SetChild("a.b.leaf", leaf));
    root->Commit();
    auto a = std::dynamic_pointer_cast<CLayerSet>(root->FindLayer("a"));
    auto b = std::dynamic_pointer_cast<CLayerSet>(root->FindLayer("a.b"));
    EXPECT_TRUE(root->IsChanged(false));  // never drawn
    root->Update(CMatrix2D(), 1);
    root->Draw(CMatrix2D(), 1);
    EXPECT_FALSE(root->IsChanged(false));
    EXPECT_FALSE(a->IsChanged(false));

    leaf->SetLeft(0);  // the same value: nothing changed
    EXPECT_FALSE(root->IsChanged(false));
    leaf->SetAlpha(0.5f);  // no dirty bit, yet the picture changes
    EXPECT_TRUE(b->IsChanged(false));
    EXPECT_TRUE(a->IsChanged(false));
    EXPECT_TRUE(root->IsChanged(false));
    root->Draw(CMatrix2D(), 1);
    EXPECT_FALSE(root->IsChanged(false));

    // A pending edit concerns the pending picture only.
    leaf->GetEditableBody()->SetLeft(3);
    EXPECT_TRUE(root->IsChanged(true));
    EXPECT_FALSE(root->IsChanged(false));
    root->Commit();
    EXPECT_TRUE(root->IsChanged(false));

    // A deleted child no longer reports to its old container.
    root->Draw(CMatrix2D(), 1);
    Ok(root->SetChild("a", nullptr));
    root->Commit();
    root->Draw(CMatrix2D(), 1);
    leaf->SetAlpha(0.25f);
    EXPECT_FALSE(root->IsChanged(false));
}

// A display body that marks its appearance dirty in every update, as a typing text does while it
// types.
class CTyper : public CDisplayObject {
public:
    IDisplayObject* Clone(bool) const override { return new CTyper(*this); }
    void OnUpdate(const CMatrix2D&, float, int) override { MarkDirty(DIRTY_APPEARANCE); }
};

// The report of a layer no container holds (the stage's root and overlays): its own changes count
// as well as those below it, a draw clears it, and a hidden subtree that keeps changing does not
// keep it set.
TEST(LayerTree, ChangedSinceDrawnCoversTheLayerItselfAndEverythingShownBelow) {
    std::vector<std::string> log;
    auto root = std::make_shared<CLayerSet>(nullptr);
    auto leaf = Spy(&log, "leaf");
    Ok(root->SetChild("group.leaf", leaf));
    root->Commit();
    auto group = root->FindLayer("group");
    const auto frame = [&] {
        root->Update(CMatrix2D(), 1);
        root->Draw(CMatrix2D(), 1);
    };
    EXPECT_TRUE(root->IsChangedSinceDrawn(false));  // never drawn
    frame();
    EXPECT_FALSE(root->IsChangedSinceDrawn(false));
    frame();
    EXPECT_FALSE(root->IsChangedSinceDrawn(false)) << "an update of an unchanged tree is no change";

    root->SetAlpha(0.5f);
    EXPECT_FALSE(root->IsChanged(false)) << "nothing below changed";
    EXPECT_TRUE(root->IsChangedSinceDrawn(false));
    frame();
    leaf->SetLeft(2);
    EXPECT_TRUE(root->IsChangedSinceDrawn(false));
    frame();

    leaf->GetEditableBody()->SetLeft(3);
    EXPECT_FALSE(root->IsChangedSinceDrawn(false)) << "a pending edit shows only after its commit";
    root->Commit();
    EXPECT_TRUE(root->IsChangedSinceDrawn(false));
    frame();

    group->SetVisible(false);
    frame();
    leaf->SetLeft(4);  // the first change below a hidden container may still be reported
    frame();
    leaf->SetLeft(5);
    leaf->SetAlpha(0.5f);
    EXPECT_FALSE(root->IsChangedSinceDrawn(false));
    group->SetVisible(true);
    EXPECT_TRUE(root->IsChangedSinceDrawn(false));
    frame();
    EXPECT_FALSE(root->IsChangedSinceDrawn(false));
}

// A display body that changes on its own reports through its layer only while it is drawn: a
// hidden or transparent one keeps its dirty bit (no draw clears it) and must not claim a change
// in every frame.
TEST(LayerTree, BodiesChangingOnTheirOwnReportOnlyWhileDrawn) {
    struct TCase {
        const char* name;
        bool visible;
        float alpha;
        bool reported;
    } cases[] = {
        {"shown", true, 1, true},
        {"hidden", false, 1, false},
        {"transparent", true, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<CLayerSet>(nullptr);
        auto typer =
            std::make_shared<CLayerSet>(nullptr, CLayerSet::KIND_DISPLAY, std::make_shared<CTyper>());
        Ok(root->SetChild("t", typer));
        typer->SetVisible(c.visible);
        typer->SetAlpha(c.alpha);
        root->Commit();
        for (int frame = 0; frame < 3; ++frame) {
            root->Update(CMatrix2D(), 1);
            if (frame > 0) {
                EXPECT_EQ(root->IsChangedSinceDrawn(false), c.reported) << "frame " << frame;
            }
            root->Draw(CMatrix2D(), 1);
        }
    }
}

// --- off-screen rendering through the software renderer ----------------------------------------

class IntermediateRenderTest : public ::testing::Test {
protected:
    IntermediateRenderTest() : window(16, 16), renderer(std::make_shared<CGdiRenderer>()) {
        EXPECT_FALSE(renderer->Initialize(&window));
    }

    // A kind-2 layer of a w x h image of one colour at (x, y).
    std::shared_ptr<CLayerSet> Square(int w, int h, uint32_t color, float x, float y) {
        auto content = test::MakeContext(renderer)->CreateLayer();
        auto image = renderer->CreateSurface();
        EXPECT_FALSE(image->Create(w, h, ISurface::BITS_32_ALPHA, 0));
        image->Fill(color);
        content->SetImage(image);
        auto set = std::make_shared<CLayerSet>(test::MakeContext(renderer), CLayerSet::KIND_SURFACE, content);
        set->SetLeft(x);
        set->SetTop(y);
        return set;
    }

    // The colour at (x, y) with each channel rounded to 0 or 255: blending an opaque pixel onto the
    // back buffer may leave it one step short of full.
    uint32_t Pixel(int x, int y) {
        const uint32_t p = renderer->GetPixel(TPoint<int>(x, y));
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            if (((p >> shift) & 0xFF) >= 0x80) out |= 0xFFu << shift;
        }
        return out;
    }

    void Frame(CLayerSet& root) {
        renderer->ClearScreen();
        root.Update(CMatrix2D(), 1);
        root.Draw(CMatrix2D(), 1);
    }

    CHeadlessWindow window;
    std::shared_ptr<CGdiRenderer> renderer;
};

TEST_F(IntermediateRenderTest, RendersOnceAndOnlyAgainWhenChildrenChange) {
    CLayerSet root(test::MakeContext(renderer));
    auto group = std::make_shared<CLayerSet>(test::MakeContext(renderer));
    Ok(root.SetChild("g", group));
    auto red = Square(2, 2, 0xFFFF0000, 3, 4);
    auto blue = Square(2, 2, 0xFF0000FF, 6, 4);
    Ok(group->SetChild("1", red));
    Ok(group->SetChild("2", blue));
    group->SetIntermediateRender(true);
    root.Commit();

    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 1u);
    EXPECT_EQ(Pixel(3, 4), 0xFF0000u);
    EXPECT_EQ(Pixel(7, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 4), 0u);  // between the two squares the off-screen image is transparent
    // The off-screen image covers the children's bounds and sits at their origin.
    ASSERT_TRUE(group->GetImage());
    EXPECT_EQ(group->GetImage()->GetWidth(), 5);
    EXPECT_EQ(group->GetImage()->GetHeight(), 2);

    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 1u);

    // Moving the container only moves the finished image.
    group->SetLeft(5);
    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 1u);
    EXPECT_EQ(Pixel(8, 4), 0xFF0000u);
    EXPECT_EQ(Pixel(3, 4), 0u);

    // A child that changes does re-render, also when the change has no dirty bit.
    blue->SetAlpha(0);
    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 2u);
    EXPECT_EQ(Pixel(12, 5), 0u);
    EXPECT_EQ(Pixel(8, 4), 0xFF0000u);
}

// A body that moves itself in the update pass, as a dragged layer does.
class CSelfMover : public CDisplayObject {
public:
    IDisplayObject* Clone(bool) const override { return new CSelfMover(*this); }
    float GetWidth() const override { return 2; }
    float GetHeight() const override { return 2; }
    void OnUpdate(const CMatrix2D&, float, int) override { SetLeft(GetLeft() + 1); }
};

TEST_F(IntermediateRenderTest, ChangesMadeDuringTheUpdatePassAreSeen) {
    CLayerSet root(test::MakeContext(renderer));
    auto group = std::make_shared<CLayerSet>(test::MakeContext(renderer));
    Ok(root.SetChild("g", group));
    Ok(group->SetChild("m", std::make_shared<CLayerSet>(test::MakeContext(renderer), CLayerSet::KIND_DISPLAY,
                                                        std::make_shared<CSelfMover>())));
    group->SetIntermediateRender(true);
    root.Commit();
    Frame(root);
    Frame(root);
    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 3u);
}

// An animation steps on in the update pass, so its container's off-screen image is made again
// with the new frame instead of showing the first one for ever.
TEST_F(IntermediateRenderTest, AnimationFramesReachTheOffScreenImage) {
    int64_t now = 0;
    auto anim = std::make_shared<CAnimationLayer>([&now] { return now; });
    const auto frame = [&](uint32_t colour) {
        auto layer = std::make_shared<CLayer>(renderer, nullptr);
        auto image = renderer->CreateSurface();
        EXPECT_FALSE(image->Create(2, 2, ISurface::BITS_32_ALPHA, 0));
        image->Fill(colour);
        layer->SetImage(image);
        return layer;
    };
    anim->Reset(frame(0xFFFF0000), 0);
    anim->AddFrame(100, frame(0xFF0000FF));
    anim->SetEnd(200);
    CLayerSet root(test::MakeContext(renderer));
    auto group = std::make_shared<CLayerSet>(test::MakeContext(renderer));
    Ok(root.SetChild("g", group));
    Ok(group->SetChild(
        "a", std::make_shared<CLayerSet>(test::MakeContext(renderer), CLayerSet::KIND_DISPLAY, anim)));
    group->SetIntermediateRender(true);
    root.Commit();
    Frame(root);
    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 1u);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    now = 150;
    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), 2u);
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
}

TEST_F(IntermediateRenderTest, NothingLeftToDrawLeavesNoStalePicture) {
    CLayerSet root(test::MakeContext(renderer));
    auto group = std::make_shared<CLayerSet>(test::MakeContext(renderer));
    Ok(root.SetChild("g", group));
    auto red = Square(2, 2, 0xFFFF0000, 1, 1);
    Ok(group->SetChild("r", red));
    group->SetIntermediateRender(true);
    root.Commit();
    Frame(root);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);

    // The only child turns invisible: its bounds still count, but nothing may be drawn.
    red->SetVisible(false);
    Frame(root);
    EXPECT_EQ(Pixel(1, 1), 0u);

    // The last child goes away altogether.
    Ok(group->SetChild("r", nullptr));
    root.Commit();
    Frame(root);
    EXPECT_EQ(Pixel(1, 1), 0u);
}

TEST_F(IntermediateRenderTest, PendingPictureGetsItsOwnTarget) {
    CLayerSet root(test::MakeContext(renderer));
    auto group = std::make_shared<CLayerSet>(test::MakeContext(renderer));
    Ok(root.SetChild("g", group));
    Ok(group->SetChild("r", Square(2, 2, 0xFFFF0000, 0, 0)));
    group->SetIntermediateRender(true);
    root.Commit();
    Frame(root);

    Ok(group->SetChild("b", Square(2, 2, 0xFF0000FF, 4, 0)));
    root.DrawPending(CMatrix2D(), 1);
    EXPECT_NE(group->GetIntermediateTarget(true), group->GetIntermediateTarget(false));
    EXPECT_EQ(Pixel(5, 1), 0x0000FFu);

    // The current picture was kept as it was.
    Frame(root);
    EXPECT_EQ(Pixel(5, 1), 0u);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);

    // After the commit the pending picture is the current one, without another render.
    const uint64_t renders = group->GetIntermediateRenders();
    root.Commit();
    EXPECT_EQ(group->GetIntermediateValidity(), CLayerSet::VALID_PENDING | CLayerSet::VALID_CURRENT);
    Frame(root);
    EXPECT_EQ(group->GetIntermediateRenders(), renders);
    EXPECT_EQ(Pixel(5, 1), 0x0000FFu);
}

}  // namespace
}  // namespace solvane
