// The script-facing layer: applying layer properties, the immediate flag, tween ids, drag
// suspension, event enabling over a subtree, subtree collection, pixel edits on private copies of
// cached images, and giving surfaces back to the surface cache.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/SolvaneLayer.h"
#include "display/SurfaceLayer.h"
#include "display/Tween.h"
#include "render/SurfaceManager.h"
#include "support/SurfaceOnlyRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

// Images without files: "mask..." is a 2x2 8-bit mask of 0x80, "img..." a 2x2 image of
// 0xFF102030; anything else does not load.
class CFakeLoaders : public CImageLoaders {
public:
    // Tests the script-facing layer wrapper against a surface cache whose fake loaders build small
    // images in memory, with a renderer that only makes surfaces. Most tests wrap a CLayer in a
    // CSolvaneLayer through the fixture's SurfaceLayer helper. They then check pending against
    // current bodies, commits, subtree walks, tween bookkeeping and pixel edits. Reference counts
    // on the one shared CSurfaceManager show when a layer gives an image back: when it is
    // destroyed, when a commit drops an old body, when the image is replaced directly, and when a
    // pixel edit swaps a cached image for a private copy. LoadByName returns true on failure and
    // false on success, the same way Create does.
    bool LoadByName(ISurface& surface, const std::string& name) override {
        if (name.rfind("mask", 0) == 0) {
            if (surface.Create(2, 2, ISurface::BITS_8, 0)) return true;
            surface.Fill(0x80);
            return false;
        }
        // rfind with position 0 is a prefix test. Names that start with neither "mask" nor "img"
        // fail here.
        if (name.rfind("img", 0) != 0) return true;
        if (surface.Create(2, 2, ISurface::BITS_32_ALPHA, 0)) return true;
        surface.Fill(0xFF102030);
        return false;
    }
};

using CSurfaceOnlyRenderer = test::CSurfaceOnlyRenderer;

// Negation keeps alpha and flips the colour bytes, so 0xFF102030 becomes 0xFFEFDFCF. Doing it
// twice restores the pixel, which the private-copy test relies on.
CPixelEdit Negative() {
    CPixelEdit edit;
    edit.mode = CPixelEdit::MODE_NEGATIVE;
    return edit;
}

class SolvaneLayerTest : public ::testing::Test {
protected:
    // Every layer built in a test shares this one manager, so the reference counts a test reads
    // cover all of its layers.
    SolvaneLayerTest()
        : renderer(std::make_shared<CSurfaceOnlyRenderer>()),
          surfaces(std::make_shared<CSurfaceManager>(renderer, std::make_shared<CFakeLoaders>(), 1 << 20)) {}

    // A kind-2 layer around a surface layer holding `image` (and `mask`).
    std::shared_ptr<CSolvaneLayer> SurfaceLayer(const SurfacePtr& image, const SurfacePtr& mask = nullptr) {
        // The image and mask are set on the inner layer before it is wrapped, so the wrapper
        // starts out holding those uses and must give them back.
        auto content = std::make_shared<CLayer>(nullptr, nullptr);
        content->SetImage(image);
        content->SetMask(mask);
        return std::make_shared<CSolvaneLayer>(test::MakeContext(renderer), CLayerSet::KIND_SURFACE, content,
                                               surfaces);
    }

    RendererPtr renderer;
    std::shared_ptr<CSurfaceManager> surfaces;
};

TEST_F(SolvaneLayerTest, OnlyThePropertiesPresentChange) {
    CSolvaneLayer layer(test::MakeContext(nullptr), surfaces);
    CLayerProperties first;
    first.left = 5;
    first.layerMode = IDisplayObject::MODE_SCREEN;
    first.clip = TRect<float>::FromSize(1, 2, 3, 4);
    // Fields left unset in a CLayerProperties keep their earlier values, so the second apply adds
    // top and visibility without resetting left, mode or clip.
    layer.ApplyProperties(first);
    CLayerProperties second;
    second.top = 7;
    second.visible = false;
    layer.ApplyProperties(second);
    const IDisplayObject& b = *layer.GetPendingBody();
    EXPECT_EQ(b.GetLeft(), 5);
    EXPECT_EQ(b.GetTop(), 7);
    EXPECT_FALSE(b.GetVisible());
    EXPECT_EQ(b.GetLayerMode(), IDisplayObject::MODE_SCREEN);
    EXPECT_EQ(b.GetClip(), TRect<float>::FromSize(1, 2, 3, 4));
    // The current state is untouched until the commit.
    EXPECT_EQ(layer.GetLeft(), 0);
    EXPECT_TRUE(layer.GetVisible());
}

TEST_F(SolvaneLayerTest, ImmediateLayerTakesEditsAtOnce) {
    CSolvaneLayer layer(test::MakeContext(nullptr), surfaces);
    // With the immediate flag, the pending and current bodies are one object, so applied
    // properties show at once and need no Commit.
    layer.SetImmediate(true);
    CLayerProperties left;
    left.left = 9;
    layer.ApplyProperties(left);
    EXPECT_EQ(layer.GetLeft(), 9);
    EXPECT_EQ(layer.GetPendingBody(), layer.GetCurrentBody());
}

TEST_F(SolvaneLayerTest, ContainersMadeOnThePathAreScriptLayers) {
    CSolvaneLayer root(test::MakeContext(nullptr), surfaces);
    // SetChild returns false on success. Setting "a.b" on an empty root creates the missing "a" as
    // a container, and the test checks that it shares the root's surface manager.
    ASSERT_FALSE(root.SetChild("a.b", std::make_shared<CSolvaneLayer>(nullptr, surfaces)));
    auto a = std::dynamic_pointer_cast<CSolvaneLayer>(root.FindLayer("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetSurfaceManager(), surfaces);
    EXPECT_EQ(a->GetKind(), CLayerSet::KIND_CONTAINER);
}

TEST_F(SolvaneLayerTest, RememberedTweensStopAndFinish) {
    CTweenRegistry registry;
    float value = 0;
    auto start = [&](CSolvaneLayer& layer) {
        int id = registry.Register(
            std::make_unique<CFloatTween>([&value](float v) { value = v; }, 0, 100, 1000, 0));
        layer.RememberTween(id);
        layer.RememberTween(id);  // once is enough
        return id;
    };
    {
        CSolvaneLayer layer(test::MakeContext(nullptr, nullptr, &registry), surfaces);
        start(layer);
        EXPECT_EQ(layer.GetTweens().size(), 1u);
        // The updates at 1000 and 1500 leave the tween halfway at 50. FinishTweens then jumps it
        // to its end value of 100 and forgets it.
        registry.UpdateAll(1000);
        registry.UpdateAll(1500);
        EXPECT_FLOAT_EQ(value, 50);
        layer.FinishTweens();
        EXPECT_EQ(value, 100);
        EXPECT_TRUE(layer.GetTweens().empty());

        value = 0;
        int id = start(layer);
        // Stopping removes the tween from the registry without running it to its end, so later
        // updates leave the value at 0.
        layer.StopTweens();
        registry.UpdateAll(3000);
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(registry.Contains(id));

        // This tween is left running on purpose, so the checks after the block can see the layer's
        // destructor remove it from the registry.
        start(layer);
    }
    // Destroying the layer stopped its tween: no setter runs on a dead layer.
    value = -1;
    registry.UpdateAll(4000);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(SolvaneLayerTest, SuspendDragRestoresOnlyWhatItTurnedOff) {
    auto content = std::make_shared<CLayer>(nullptr, nullptr);
    content->SetDraggable(true);
    // GetEditableBody then splits the layer into current and pending contents, both draggable, so
    // SuspendDrag has two objects to switch.
    auto layer = std::make_shared<CSolvaneLayer>(nullptr, CLayerSet::KIND_SURFACE, content, surfaces);
    (void)layer->GetEditableBody();  // two contents now
    auto still = SurfaceLayer(nullptr);
    CSolvaneLayer root(test::MakeContext(nullptr), surfaces);
    ASSERT_FALSE(root.SetChild("drag", layer));
    ASSERT_FALSE(root.SetChild("still", still));

    // The suspension walks down from the root. "still" was never draggable, so resuming must not
    // turn it on; the layer remembers what it switched off.
    root.SuspendDrag(true);
    EXPECT_FALSE(layer->GetCurrentContent()->GetDraggable());
    EXPECT_FALSE(layer->GetPendingContent()->GetDraggable());
    root.SuspendDrag(false);
    EXPECT_TRUE(layer->GetCurrentContent()->GetDraggable());
    EXPECT_TRUE(layer->GetPendingContent()->GetDraggable());
    EXPECT_FALSE(still->GetDraggable());
    // Resuming twice turns on nothing more.
    layer->SetDraggable(false);
    root.SuspendDrag(false);
    EXPECT_FALSE(layer->GetDraggable());
}

TEST_F(SolvaneLayerTest, EventEnablingReachesTheWholeSubtree) {
    CSolvaneLayer root(test::MakeContext(nullptr), surfaces);
    auto deep = SurfaceLayer(nullptr);
    auto near = SurfaceLayer(nullptr);
    ASSERT_FALSE(root.SetChild("a.b.deep", deep));
    ASSERT_FALSE(root.SetChild("near", near));
    root.Commit();
    auto a = root.FindLayer("a");
    // Disabling clicks on the middle container reaches "deep" two levels down. The sibling "near"
    // and the other event kinds are left alone.
    a->SetEventEnabled(ILayer::EVENT_CLICK, false);
    EXPECT_FALSE(deep->GetEventEnabled(ILayer::EVENT_CLICK));
    EXPECT_TRUE(deep->GetEventEnabled(ILayer::EVENT_ROLLOVER));
    EXPECT_TRUE(near->GetEventEnabled(ILayer::EVENT_CLICK));
    // Enabling at the root turns clicks back on everywhere below it.
    root.SetEventEnabled(ILayer::EVENT_CLICK, true);
    EXPECT_TRUE(deep->GetEventEnabled(ILayer::EVENT_CLICK));
}

TEST_F(SolvaneLayerTest, CollectsASubtreeUnderFullPaths) {
    CSolvaneLayer root(test::MakeContext(nullptr), surfaces);
    ASSERT_FALSE(root.SetChild("a.b.c", SurfaceLayer(nullptr)));
    ASSERT_FALSE(root.SetChild("a.d", SurfaceLayer(nullptr)));
    ASSERT_FALSE(root.SetChild("e", SurfaceLayer(nullptr)));
    root.Commit();
    // Deleted in the pending state but still drawn: it counts too.
    ASSERT_FALSE(root.SetChild("a.d", nullptr));

    // Keys come out in table order, and the expected lists are alphabetical by full path.
    auto keys = [](const CSolvaneLayer::LayerTable& t) {
        std::vector<std::string> k;
        for (const auto& [name, layer] : t)
            k.push_back(name);
        return k;
    };
    CSolvaneLayer::LayerTable table;
    // The named layer is included along with every layer under it, and the containers in between
    // get entries of their own.
    root.CollectLayers(table, "a");
    EXPECT_EQ(keys(table), (std::vector<std::string>{"a", "a.b", "a.b.c", "a.d"}));
    EXPECT_EQ(table["a.b.c"], root.FindLayer("a.b.c"));

    table.clear();
    // The first argument is put in front of every collected key, so "a.b" is stored as "top.a.b".
    root.CollectLayers("top", table, "a.b");
    EXPECT_EQ(keys(table), (std::vector<std::string>{"top.a.b", "top.a.b.c"}));

    table.clear();
    // An unknown path is not an error; it simply adds nothing.
    root.CollectLayers(table, "missing");
    EXPECT_TRUE(table.empty());
}

TEST_F(SolvaneLayerTest, DestructionAndCommitGiveSurfacesBack) {
    // The use counted by each Acquire passes to the layer built from it. The count reaches 0 once
    // that layer is gone, even though these pointers still keep the surfaces alive.
    SurfacePtr image = surfaces->Acquire("img_a");
    SurfacePtr mask = surfaces->Acquire("mask_a");
    ASSERT_TRUE(image && mask);
    {
        auto layer = SurfaceLayer(image, mask);
        ASSERT_EQ(layer->GetMask(), mask);
        (void)layer->GetEditableBody();  // both states hold the same surfaces: one use each
    }
    EXPECT_EQ(surfaces->GetReferenceCount(image), 0);
    EXPECT_EQ(surfaces->GetReferenceCount(mask), 0);

    // An image replaced in the pending state is given back when the commit drops the old body.
    SurfacePtr first = surfaces->Acquire("img_first");
    SurfacePtr second = surfaces->Acquire("img_second");
    auto layer = SurfaceLayer(first);
    // Replacing the image through the editable body does not give the old one back at once; the
    // count stays at 1 until Commit drops the body holding it.
    auto edit = std::dynamic_pointer_cast<ILayer>(layer->GetEditableBody());
    edit->SetImage(second);
    EXPECT_EQ(surfaces->GetReferenceCount(first), 1);
    layer->Commit();
    EXPECT_EQ(surfaces->GetReferenceCount(first), 0);
    EXPECT_EQ(surfaces->GetReferenceCount(second), 1);
    // Replaced through the layer: given back at once.
    SurfacePtr third = surfaces->Acquire("img_third");
    layer->SetImage(third);
    EXPECT_EQ(surfaces->GetReferenceCount(second), 0);
    layer.reset();
    EXPECT_EQ(surfaces->GetReferenceCount(third), 0);

    // Every frame of an animation.
    SurfacePtr f1 = surfaces->Acquire("img_f1");
    SurfacePtr f2 = surfaces->Acquire("img_f2");
    {
        // The clock always returns 0, so the animation never advances. The frame not on show must
        // still have its image given back.
        auto anim = std::make_shared<CAnimationLayer>([] { return int64_t{0}; });
        auto frame1 = std::make_shared<CLayer>(nullptr, nullptr);
        auto frame2 = std::make_shared<CLayer>(nullptr, nullptr);
        frame1->SetImage(f1);
        frame2->SetImage(f2);
        anim->Reset(frame1);
        anim->AddFrame(100, frame2);
        CSolvaneLayer holder(test::MakeContext(nullptr), CLayerSet::KIND_DISPLAY, anim, surfaces);
    }
    EXPECT_EQ(surfaces->GetReferenceCount(f1), 0);
    EXPECT_EQ(surfaces->GetReferenceCount(f2), 0);
}

TEST_F(SolvaneLayerTest, PixelEditOnACachedImageWorksOnAPrivateCopy) {
    SurfacePtr cached = surfaces->Acquire("img_shared");
    // The cache entry now has two uses, so the edit must not write into this shared surface.
    SurfacePtr otherUser = surfaces->Acquire("img_shared");  // another layer shows it too
    SurfacePtr mask = surfaces->Acquire("mask_b");
    ASSERT_EQ(surfaces->GetReferenceCount(cached), 2);
    auto layer = SurfaceLayer(cached, mask);
    (void)layer->GetEditableBody();  // both states hold the image

    // The edit copies the image, changes the copy, puts the copy into both states and gives back
    // this layer's use of the cached image.
    EXPECT_EQ(layer->EditLayerPixels(Negative()), "");
    SurfacePtr edited = layer->GetImage();
    ASSERT_TRUE(edited);
    EXPECT_NE(edited, cached);
    EXPECT_EQ(layer->GetPendingContent()->GetImage(), edited);  // one copy for both states
    EXPECT_EQ(layer->GetMask(), mask);                          // the mask stays
    EXPECT_EQ(edited->GetPixel(TPoint<int>(1, 1)), 0xFFEFDFCFu);
    EXPECT_EQ(cached->GetPixel(TPoint<int>(1, 1)), 0xFF102030u);
    // This layer's use of the cached image was given back; the other user keeps it.
    EXPECT_EQ(surfaces->GetReferenceCount(cached), 1);

    // A second edit works on the private copy in place.
    EXPECT_EQ(layer->EditLayerPixels(Negative()), "");
    EXPECT_EQ(layer->GetImage(), edited);
    // The second negation restores 0xFF102030, which shows it changed `edited` rather than a fresh
    // copy from the cache.
    EXPECT_EQ(edited->GetPixel(TPoint<int>(0, 0)), 0xFF102030u);
    layer.reset();
    // The copy belongs to the layer alone, so destroying the layer gives back only the mask. The
    // other user's use of the cached image stays.
    EXPECT_EQ(surfaces->GetReferenceCount(cached), 1);
    EXPECT_EQ(surfaces->GetReferenceCount(mask), 0);
}

TEST_F(SolvaneLayerTest, PixelEditsWithoutImagesReportWhy) {
    const CPixelEdit negative = Negative();
    CSolvaneLayer container(test::MakeContext(nullptr), surfaces);
    // Both a layer with no content and a surface layer with a null image are refused with
    // kNoSurface.
    EXPECT_EQ(container.EditLayerPixels(negative), CSolvaneLayer::kNoSurface);
    EXPECT_EQ(SurfaceLayer(nullptr)->EditLayerPixels(negative), CSolvaneLayer::kNoSurface);

    auto anim = std::make_shared<CAnimationLayer>([] { return int64_t{0}; });
    auto frame = std::make_shared<CLayer>(nullptr, nullptr);
    auto image = std::make_shared<CSurface>();
    ASSERT_FALSE(image->Create(1, 1, ISurface::BITS_32_ALPHA, 0));
    frame->SetImage(image);
    anim->Reset(frame);
    // This second frame has no image. Although the first frame has one, a single imageless frame
    // is enough for the whole edit to be refused.
    anim->AddFrame(100, std::make_shared<CLayer>(nullptr, nullptr));
    CSolvaneLayer holder(test::MakeContext(nullptr), CLayerSet::KIND_DISPLAY, anim, surfaces);
    EXPECT_EQ(holder.EditLayerPixels(negative), CSolvaneLayer::kFrameWithoutSurface);
}

}  // namespace
}  // namespace solvane
