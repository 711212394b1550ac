// The layer and effect tags run through the engine on a small headless stage: layers built,
// changed and deleted, their records, handlers, tweens and sequences, animations, pixels saved,
// flips, transitions and screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"
#include "script/tags/LayerTags.h"
#include "script/tags/Tags.h"
#include "stage/Stage.h"
#include "support/EngineFixture.h"
#include "support/TestContext.h"

namespace solvane::testing {
namespace {

// A small logical screen keeps capture and comparison cheap. Pixel coordinates and the screen-size
// queries below depend on these sizes.
constexpr int kWidth = 32;
constexpr int kHeight = 16;

// Adds a headless window and a stage sized kWidth by kHeight to the engine fixture. Layer tags
// then have somewhere to build, and the tests can read back pixels.
class LayerTagsTest : public CEngineFixture {
protected:
    void SetUp() override { CEngineFixture::SetUp(); }
    // Resetting the engine before the stage means the engine never points at a destroyed stage.
    void TearDown() override {
        // The engine holds the stage, whose transitions run in the context's registry.
        m_engine.reset();
        m_stage.reset();
        CEngineFixture::TearDown();
    }

    // Boots the script on a stage of the engine's context and runs its first frame.
    void start(const std::string& script) {
        // boot comes first because it creates the engine that setStage below is called on.
        boot(script);
        m_stage = std::make_unique<CStage>();
        CStage::COptions options;
        options.width = kWidth;
        options.height = kHeight;
        CRendererChoice choice;
        // CreateRenderer and Initialize report success with a false result.
        ASSERT_FALSE(CreateRenderer(&m_window, options, choice));
        ASSERT_FALSE(
            m_stage->Initialize(&m_window, m_context->displayContext(choice.renderer), nullptr, options));
        // The stage must be attached before the first frame; the stage-less test shows layer tags
        // are no-ops otherwise.
        engine().setStage(m_stage.get());
        frame();
    }

    // An image file in the game folder; its absolute path.
    std::string image(const std::string& name, int width, int height, uint32_t colour,
                      int bits = ISurface::BITS_32) {
        CSurface surface;
        EXPECT_FALSE(surface.Create(width, height, bits, 0));
        surface.Fill(colour);
        const std::string path = m_game + "/" + name;
        CPng png;
        EXPECT_FALSE(png.Write(surface, path));
        return path;
    }

    // The screen as drawn now; the pixel's colour without the unused byte.
    uint32_t pixel(int x, int y) {
        // Update and Draw run first so the capture shows the state after the latest tags, not the
        // previous drawing.
        m_stage->Update();
        m_stage->Draw();
        CSurface shot;
        EXPECT_FALSE(m_stage->CaptureLogicalScreen(shot));
        // The mask keeps the low 24 bits, dropping the top byte of the captured pixel.
        return shot.GetPixel({x, y}) & 0xFFFFFF;
    }

    // Null when no layer has that path or it is not a CSolvaneLayer. Tests use this to check that
    // a layer is absent.
    std::shared_ptr<CSolvaneLayer> layer(const std::string& path) {
        return std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRoot()->FindLayer(path));
    }
    // Dereferences without checking, so it is only for paths the test knows exist.
    const IDisplayObject& pending(const std::string& path) { return *layer(path)->GetPendingBody(); }

    // The record of a path as "name{key=value,...}" entries, "id" left out.
    std::vector<std::string> record(const std::string& path) {
        std::vector<std::string> out;
        const CLayerRecords::List* list = LayerTagState(engine()).records.find(path);
        // A path without a record gives an empty vector.
        if (!list) return out;
        for (const CScriptBlock& e : *list) {
            std::string text(e.name());
            text += "{";
            bool first = true;
            for (const auto& a : e) {
                if (a.key == "id") continue;
                text += (first ? "" : ",") + std::string(a.key) + "=" + std::string(a.value);
                first = false;
            }
            out.push_back(text + "}");
        }
        return out;
    }

    // Declared before m_stage. Members are destroyed in reverse order, so the window outlives the
    // stage initialised on it.
    CHeadlessWindow m_window{kWidth, kHeight};
    std::unique_ptr<CStage> m_stage;
};

// lyc builds layers in the pending picture. flip makes them current, and only then do they show in
// a capture.
TEST_F(LayerTagsTest, LycBuildsLayersThatFlipShows) {
    const std::string blue = image("blue.png", 4, 4, 0xFF0000FFu);
    start(
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[lyc id=fg file=\"" +
        blue +
        "\"]\n"
        "[lyprop id=fg left=8 top=4]\n"
        "[lyc id=translucent width=2 height=2 color=80ff0000]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(pixel(1, 1), 0u) << "nothing is current before the flip";
    exec("flip");
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    // fg is 4×4 at (8,4), covering x 8–11 and y 4–7. So (9,5) is blue and (13,5) falls through to
    // the red background.
    EXPECT_EQ(pixel(9, 5), 0x0000FFu);
    EXPECT_EQ(pixel(13, 5), 0xFF0000u);
    // A six-digit colour gives an opaque 32-bit surface, while one with an alpha byte ("80ff0000")
    // gives a surface with alpha.
    EXPECT_EQ(layer("bg")->GetImage()->GetPixelBits(), ISurface::BITS_32);
    EXPECT_EQ(layer("translucent")->GetImage()->GetPixelBits(), ISurface::BITS_32_ALPHA);
}

// A second lyc on a path replaces its layer and its whole record. Later lyprops merge into one
// element.
TEST_F(LayerTagsTest, LycReplacesTheLayerWithItsRecordAndPropertiesMerge) {
    start(
        "[lyc id=a.kid width=2 height=2 color=ff00ff]\n"
        "[lyprop id=a left=3]\n"
        "[lyc id=a width=2 height=2 color=00ff00]\n"
        "[lyprop id=a left=100]\n"
        "[lyprop id=a top=50]\n"
        "[lyprop id=! left=1]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(layer("a")->GetImage()->GetPixelBits(), ISurface::BITS_32);
    EXPECT_EQ(layer("a")->GetImage()->GetWidth(), 2);
    // Replacing "a" also removed the child "a.kid" made under it earlier.
    EXPECT_EQ(layer("a.kid"), nullptr);
    // The earlier lyprop left=3 went with the replaced record. The two later lyprops merged into
    // one element.
    EXPECT_EQ(record("a"),
              (std::vector<std::string>{"lyc{color=00ff00,height=2,width=2}", "lyprop{left=100,top=50}"}));
    EXPECT_TRUE(record("a.kid").empty());
    // The log is empty, so unlike the missing "x" in the failure test, "!" is found without a lyc,
    // and its lyprop is recorded.
    EXPECT_EQ(record("!"), (std::vector<std::string>{"lyprop{left=1}"}));
    EXPECT_EQ(pending("a").GetLeft(), 100);
    EXPECT_EQ(pending("a").GetTop(), 50);
}

// lydel removes a layer, its children and their records, matching whole path components so "ab"
// survives. Deleting a path that does not exist and animedel on a plain layer log nothing.
TEST_F(LayerTagsTest, LydelRemovesTheSubtreeAndItsRecordsOnly) {
    start(
        "[lyc id=a.b width=2 height=2 color=ff0000]\n"
        "[lyc id=a.c width=2 height=2 color=ff0000]\n"
        "[lyprop id=a left=1]\n"
        "[lyc id=ab width=2 height=2 color=ff0000]\n"
        "[lydel id=a]\n"
        "[lydel id=nothing.here]\n"
        "[animedel id=ab]\n"
        "[lyc id=ab width=2 height=2 color=ff0000]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(layer("a"), nullptr);
    for (const char* gone : {"a", "a.b", "a.c"})
        EXPECT_TRUE(record(gone).empty()) << gone;
    EXPECT_NE(layer("ab"), nullptr);
    // One element: the second lyc on "ab" replaced the first.
    EXPECT_EQ(record("ab").size(), 1u);
}

// Every failing tag logs its message, leaves the engine STOPPED and adds nothing to the records.
// lysave refuses names that leave the save folder, savess needs an earlier takess, and a rule
// image must be greyscale.
TEST_F(LayerTagsTest, FailedTagsReportAndRecordNothing) {
    const std::string colour = image("colour.png", 2, 2, 0xFF808080u);
    const std::string grey = image("grey.png", 2, 2, 0x80, ISurface::BITS_8);
    start(
        "[lyc id=box width=4 height=4 color=ff0000]\n[lyc id=group.kid width=2 height=2 color=ff]\n[stop]\n");
    struct TCase {
        std::string tag;
        CScriptBlock::ATTRIBUTE_LIST attributes;
        const char* message;
    };
    const TCase cases[] = {
        {"lyc", {{"id", "x"}, {"file", "missing.png"}}, tags::kFileUnusable},
        {"lyc", {{"id", "x"}, {"width", "4"}, {"height", "4"}}, tags::kFileUnusable},
        {"lyc",
         {{"id", "x"}, {"width", "100000"}, {"height", "100000"}, {"color", "ff"}},
         tags::kFileUnusable},
        {"lyc", {{"id", "x"}, {"width", "-4"}, {"height", "4"}, {"color", "ff"}}, tags::kFileUnusable},
        {"lyc", {{"id", "x"}, {"file", colour}, {"mask", colour}}, tags::kFileUnusable},
        {"lyc", {{"id", "x"}, {"file", colour}, {"mask", "missing.png"}}, tags::kFileUnusable},
        {"lyc", {{"id", "box.kid"}, {"file", colour}}, tags::kLayerNotFound},
        {"lyprop", {{"id", "x"}, {"left", "1"}}, tags::kLayerNotFound},
        {"lyprop", {{"id", "~message"}, {"left", "1"}}, tags::kLayerNotFound},
        {"lydrag", {{"id", "x"}}, tags::kLayerNotFound},
        {"lyedit", {{"id", "x"}, {"mode", "gray"}}, tags::kLayerNotFound},
        {"lyedit", {{"id", "group"}, {"mode", "gray"}}, tags::kNoSurface},
        {"lysave", {{"id", "x"}, {"file", "x"}}, tags::kLayerNotFound},
        {"lysave", {{"id", "group"}, {"file", "x"}}, tags::kNoSurface},
        {"lysave", {{"id", "box"}, {"file", "../x"}}, tags::kCannotWrite},
        {"lysave", {{"id", "box"}, {"file", m_root + "/abs"}}, tags::kCannotWrite},
        {"lytween", {{"id", "x"}, {"param", "left"}}, tags::kLayerNotFound},
        {"anime", {{"id", "x"}, {"mode", "spin"}}, tags::kBadMode},
        {"anime", {{"id", "box"}, {"mode", "add"}, {"file", colour}}, tags::kAnimationNotFound},
        {"anime", {{"id", "x"}, {"mode", "init"}, {"file", "missing.png"}}, tags::kFileUnusable},
        {"savess", {{"file", "shot"}}, tags::kNoSnapshot},
        {"savess", {{"file", "shot"}, {"width", "0"}}, tags::kInvalidParameter},
        {"trans",
         {{"type", "2"}, {"rule", "missing.png"}},
         "エクスターナルトランジション用のルール画像が読み込めません。"},
        {"trans",
         {{"type", "2"}, {"rule", colour}},
         "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。"},
    };
    for (const TCase& c : cases) {
        // Clearing per case makes logHas see only this tag's message.
        clearLog();
        exec(c.tag, c.attributes);
        EXPECT_TRUE(logHas(c.message))
            << c.tag << " " << CScriptBlock(c.tag, c.attributes, 1).textForm() << "\n"
            << log();
        // A failed tag does not halt the script state.
        EXPECT_EQ(engine().status(), CSolvane::STOPPED) << c.tag;
    }
    EXPECT_EQ(layer("x"), nullptr);
    const auto& records = LayerTagState(engine()).records.all();
    EXPECT_EQ(records.size(), 2u) << "only the two layers made at the start";
    EXPECT_EQ(record("box"), (std::vector<std::string>{"lyc{color=ff0000,height=4,width=4}"}));
    // Neither refused lysave name left a file behind.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/abs.png"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/x.png"));
    (void)grey;
}

// lyevent installs a handler and a switch on the layer and records the elements that still matter.
// An unknown type or a missing layer logs nothing and records nothing.
TEST_F(LayerTagsTest, LyeventInstallsSwitchesAndRecordsHandlers) {
    start(
        "[lyc id=b width=4 height=4 color=ff0000]\n"
        "[lyevent id=b type=click mode=init label=clicked]\n"
        "[lyevent id=b type=click mode=disable]\n"
        "[lyevent id=b type=click mode=disable]\n"
        "[lyevent id=b type=nosuch mode=init label=clicked]\n"
        "[lyevent id=missing type=click mode=init label=clicked]\n"
        "[stop]\n"
        "*clicked\n"
        "[var name=t.clicked data=1]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    // Index 0 is the slot that type=click switches.
    EXPECT_FALSE(layer("b")->GetEventEnabled(0));
    // The repeated disable was recorded once.
    EXPECT_EQ(record("b"), (std::vector<std::string>{"lyc{color=ff0000,height=4,width=4}",
                                                     "lyevent{label=clicked,mode=init,type=click}",
                                                     "lyevent{mode=disable,type=click}"}));
    exec("lyevent", {{"id", "b"}, {"type", "click"}, {"mode", "enable"}});
    EXPECT_TRUE(layer("b")->GetEventEnabled(0));
    // Enabling removed the recorded disable, leaving lyc and the init.
    EXPECT_EQ(record("b").size(), 2u);
    // The installed handler runs the element's jump.
    ILayer::EventHandler handler = layer("b")->GetEventHandler(0);
    ASSERT_TRUE(handler);
    // Calling the handler moves the script; the jump's target runs in the next frame.
    handler();
    frame();
    EXPECT_EQ(var("t.clicked"), "1");
    // reset removes the handler and the click init from the record, leaving only the lyc.
    exec("lyevent", {{"id", "b"}, {"type", "click"}, {"mode", "reset"}});
    EXPECT_FALSE(layer("b")->GetEventHandler(0));
    EXPECT_EQ(record("b").size(), 1u);
}

// lysave adds ".png" to a name without it. A name with dots is kept as one file name in the save
// folder.
TEST_F(LayerTagsTest, LyeditChangesPixelsAndLysaveWritesThemIntoTheSaveFolder) {
    start(
        "[lyc id=b width=4 height=2 color=ff0000]\n"
        "[lyedit id=b mode=negative]\n"
        "[lysave id=b file=plain]\n"
        "[lysave id=b file=sub.dir.png]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(record("b").size(), 2u);
    CSurface saved;
    CPng png;
    ASSERT_FALSE(m_stage->GetImageLoaders()->LoadByName(saved, m_save + "/plain.png"));
    EXPECT_EQ(saved.GetWidth(), 4);
    // Negative of red 0xFF0000 is 0x00FFFF.
    EXPECT_EQ(saved.GetPixel({0, 0}) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_TRUE(std::filesystem::exists(m_save + "/sub.dir.png"));
    // Replayed elements change the picture but not the records.
    CScriptBlock edit("lyedit", {{"id", "b"}, {"mode", "negative"}}, 1);
    engine().execTag(true, edit);
    EXPECT_EQ(record("b").size(), 2u);
    // The replayed negative undid the first one, turning cyan back to red.
    EXPECT_EQ(layer("b")->GetImage()->GetPixel({0, 0}) & 0xFFFFFF, 0xFF0000u);
}

// A finished tween is recorded as a lyprop of its final value. A tween that loops forever stays
// recorded as itself. A tween with an unknown param logs nothing and adds nothing.
TEST_F(LayerTagsTest, LytweenMovesTheValueAndRecordsItsFinalValue) {
    start(
        "[lyc id=a width=2 height=2 color=ff0000]\n"
        "[lytween id=a param=alpha from=0 to=255 time=500]\n"
        "[lyc id=y width=2 height=2 color=ff0000]\n"
        "[lytween id=y param=xscale from=0 to=200 time=100 yoyo=1]\n"
        "[lyc id=l width=2 height=2 color=ff0000]\n"
        "[lytween id=l param=left from=0 to=10 time=100 loop=-1]\n"
        "[lyc id=t width=2 height=2 color=ff0000]\n"
        "[lytween id=t param=top from=0 to=10 time=100 msec=100000]\n"
        "[lytween id=t param=nosuch from=0 to=10 time=100]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    EXPECT_FLOAT_EQ(pending("a").GetAlpha(), 0.0f) << "the from value is set at once";
    runFor(250);
    // At half of 500 ms the value is checked loosely, leaving room for easing and frame timing.
    EXPECT_GT(pending("a").GetAlpha(), 0.2f);
    EXPECT_LT(pending("a").GetAlpha(), 0.8f);
    EXPECT_FLOAT_EQ(pending("t").GetTop(), 10.0f) << "\"time\" wins over \"msec\"";
    runFor(400);
    EXPECT_FLOAT_EQ(pending("a").GetAlpha(), 1.0f);
    // yoyo=1 runs to 200 and back, ending at the from value 0.
    EXPECT_FLOAT_EQ(pending("y").GetXScale(), 0.0f) << "one yoyo comes back";
    EXPECT_EQ(record("a").back(), "lyprop{alpha=255}");
    // The recorded final value is where the yoyo ended, 0, not the to value.
    EXPECT_EQ(record("y").back(), "lyprop{xscale=0}");
    EXPECT_EQ(record("l").back(), "lytween{from=0,loop=-1,param=left,time=100,to=10}");
    // The lyc plus lyprop{top=10}; the nosuch tween added nothing.
    EXPECT_EQ(record("t").size(), 2u);
    EXPECT_EQ(layer("l")->GetTweens().size(), 1u);
    // lytweendel removes the looping tween from the layer and its lytween from the record.
    exec("lytweendel", {{"id", "l"}});
    EXPECT_EQ(record("l").size(), 1u);
    EXPECT_TRUE(layer("l")->GetTweens().empty());
}

// When a tween ends, delete=1 removes the layer and its record, and label jumps the script.
TEST_F(LayerTagsTest, LytweenDeleteAndHandlerActionsRunAtTheEnd) {
    start(
        "[lyc id=gone width=2 height=2 color=ff0000]\n"
        "[lytween id=gone param=left from=0 to=1 time=50 delete=1]\n"
        "[lyc id=h width=2 height=2 color=ff0000]\n"
        "[lytween id=h param=left from=0 to=1 time=50 label=done]\n"
        "[stop]\n"
        "*done\n"
        "[var name=t.done data=1]\n"
        "[stop]\n");
    // Before the end the record holds the lyc and the lytween.
    EXPECT_EQ(record("gone").size(), 2u);
    runFor(100);
    EXPECT_EQ(layer("gone"), nullptr);
    EXPECT_TRUE(record("gone").empty());
    EXPECT_EQ(var("t.done"), "1");
}

// sync=1 holds the script until the tween ends. lytweendel ends a pending sync wait and sets the
// final value.
TEST_F(LayerTagsTest, SyncWaitsForItsTweenAndLytweendelEndsTheWait) {
    start(
        "[lyc id=a width=2 height=2 color=ff0000]\n"
        "[lytween id=a param=left from=0 to=10 time=200 sync=1]\n"
        "[var name=t.first data=1]\n"
        "[lytween id=a param=left from=0 to=10 time=100000 sync=1]\n"
        "[var name=t.second data=1]\n"
        "[stop]\n");
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    EXPECT_NE(var("t.first"), "1");
    runFor(300);
    EXPECT_EQ(var("t.first"), "1");
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    exec("lytweendel", {{"id", "a"}});
    frame();
    EXPECT_EQ(var("t.second"), "1");
    // The cut tween jumped to its to value, 10.
    EXPECT_FLOAT_EQ(pending("a").GetLeft(), 10.0f);
}

TEST_F(LayerTagsTest, SyncEndsOnlyTheWaitItBegan) {
    // A handler moves the caret during the tween's wait; the wait it then starts is its own.
    start(
        "[lyc id=a width=2 height=2 color=ff0000]\n"
        "[lyevent id=a type=click mode=init label=clicked]\n"
        "[lytween id=a param=left from=0 to=10 time=100 sync=1]\n"
        "[var name=t.after data=1]\n"
        "[stop]\n"
        "*clicked\n"
        "[wait time=100000]\n"
        "[var name=t.clicked data=1]\n"
        "[stop]\n");
    ASSERT_EQ(engine().status(), CSolvane::WAITING);
    // The click handler runs while the tween's wait is pending, and moves the caret to a long wait
    // of its own.
    layer("a")->GetEventHandler(0)();
    runFor(300);
    // The tween ended at 100 ms, but the handler's wait is still pending.
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    EXPECT_NE(var("t.clicked"), "1");
    EXPECT_NE(var("t.after"), "1");
}

// All three lytweens form one sequence on the layer, run in order, with their from values applied
// only as each starts.
TEST_F(LayerTagsTest, TweensetRunsItsTweensOneAfterAnother) {
    start(
        "[lyc id=a width=2 height=2 color=ff0000]\n"
        "[lyprop id=a left=-5]\n"
        "[tweenset]\n"
        "[lytween id=a param=left from=0 to=10 time=100]\n"
        "[tweenset]\n"
        "[lytween id=a param=left from=20 to=30 time=100]\n"
        "[lytween id=a param=left from=40 to=50 time=100]\n"
        "[/tweenset]\n"
        "[stop]\n");
    EXPECT_FLOAT_EQ(pending("a").GetLeft(), -5.0f) << "nothing is applied before the sequence starts";
    // The whole sequence is one tween on the layer.
    EXPECT_EQ(layer("a")->GetTweens().size(), 1u);
    runFor(50);
    // At 50 ms the first tween is running.
    EXPECT_GE(pending("a").GetLeft(), 0.0f);
    EXPECT_LE(pending("a").GetLeft(), 10.0f);
    runFor(100);
    // At 150 ms the second tween is running.
    EXPECT_GE(pending("a").GetLeft(), 20.0f);
    EXPECT_LE(pending("a").GetLeft(), 30.0f);
    // The record already holds the final value of the last tween in the sequence.
    EXPECT_EQ(record("a").back(), "lyprop{left=50}");
    exec("lytweendel", {{"id", "a"}});
    // Deleting the sequence jumps to its end value.
    EXPECT_FLOAT_EQ(pending("a").GetLeft(), 50.0f);
}

// The tweenset is never closed. reset must drop the open queue, the collected tweens and the
// running tweens.
TEST_F(LayerTagsTest, ResetDropsAnOpenSequence) {
    start(
        "[lyc id=a width=2 height=2 color=ff0000]\n"
        "[tweenset]\n"
        "[lytween id=a param=left from=0 to=10 time=100]\n"
        "[stop]\n");
    ASSERT_TRUE(LayerTagState(engine()).queue);
    // reset reports success with false.
    ASSERT_FALSE(engine().reset(true));
    EXPECT_FALSE(LayerTagState(engine()).queue);
    EXPECT_TRUE(LayerTagState(engine()).collected.empty());
    EXPECT_EQ(m_context->tweens.Count(), 0u);
}

// type=0 makes the pending picture current at once. The script still goes on only in the next
// frame.
TEST_F(LayerTagsTest, TransTypeZeroGoesOnInTheNextFrame) {
    start(
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[trans type=0]\n"
        "[var name=t.after data=1]\n"
        "[stop]\n");
    EXPECT_NE(var("t.after"), "1");
    EXPECT_EQ(pixel(1, 1), 0xFF0000u) << "the pending picture is current";
    frame();
    EXPECT_EQ(var("t.after"), "1");
}

// With input absent or "1" a click ends the transition and sets s.clickskip. With "0" or "2" the
// transition is a plain wait that a click does not cut. Either way it ends by itself after its
// time.
TEST_F(LayerTagsTest, TransitionsWaitAsTheirInputSays) {
    struct TCase {
        const char* input;  // nullptr: absent
        bool clickEnds;
    };
    for (const TCase c : {TCase{nullptr, true}, TCase{"1", true}, TCase{"0", false}, TCase{"2", false}}) {
        SCOPED_TRACE(c.input ? c.input : "absent");
        // start boots again on the same context, so tweens left from the previous case are cleared
        // first.
        m_context->tweens.Clear();
        std::string input = c.input ? std::string(" input=") + c.input : "";
        start(
            "[lyc id=bg width=32 height=16 color=ff0000]\n"
            "[trans type=1 time=1000" +
            input +
            "]\n"
            "[var name=t.after data=1]\n"
            "[stop]\n");
        EXPECT_EQ(engine().status(), c.clickEnds ? CSolvane::TRANSITION : CSolvane::WAITING);
        // Key 13 held for one frame and released in the next counts as one click.
        m_device.keys.insert(13);
        frame();
        m_device.keys.clear();
        frame();
        EXPECT_EQ(var("t.after") == "1", c.clickEnds);
        EXPECT_EQ(var("s.clickskip") == "1", c.clickEnds);
        EXPECT_EQ(m_stage->GetTransitionState(),
                  c.clickEnds ? CStage::TRANSITION_NONE : CStage::TRANSITION_CROSSFADE);
        // 1100 ms passes the 1000 ms transition in every case.
        runFor(1100);
        EXPECT_EQ(var("t.after"), "1");
        EXPECT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_NONE);
        EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    }
}

// A greyscale rule image is accepted. The rule transition ends after its time without a click, so
// s.clickskip stays unset.
TEST_F(LayerTagsTest, RuleTransitionEndsByItself) {
    const std::string rule = image("rule.png", 4, 4, 0x80, ISurface::BITS_8);
    start(
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[trans type=2 rule=\"" +
        rule +
        "\" vague=16 time=200]\n"
        "[var name=t.after data=1]\n"
        "[stop]\n");
    EXPECT_EQ(engine().status(), CSolvane::TRANSITION);
    EXPECT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_RULE);
    runFor(300);
    EXPECT_EQ(var("t.after"), "1");
    EXPECT_NE(var("s.clickskip"), "1");
}

// takess takes the snapshot that savess writes. Without width and height the file has the screen's
// size; with them it is scaled, here to 8×4.
TEST_F(LayerTagsTest, SavessWritesAScaledSnapshot) {
    start("[lyc id=bg width=32 height=16 color=00ff00]\n[flip]\n[stop]\n");
    ASSERT_EQ(pixel(1, 1), 0x00FF00u);
    exec("takess");
    exec("savess", {{"file", "shot"}});
    exec("savess", {{"file", "small.png"}, {"width", "8"}, {"height", "4"}});
    EXPECT_EQ(log(), "");
    CSurface saved;
    ASSERT_FALSE(m_stage->GetImageLoaders()->LoadByName(saved, m_save + "/shot.png"));
    EXPECT_EQ(saved.GetWidth(), kWidth);
    EXPECT_EQ(saved.GetPixel({3, 3}) & 0xFFFFFF, 0x00FF00u);
    ASSERT_FALSE(m_stage->GetImageLoaders()->LoadByName(saved, m_save + "/small.png"));
    EXPECT_EQ(saved.GetWidth(), 8);
    EXPECT_EQ(saved.GetHeight(), 4);
}

// Frames are keyed by time. "init" adds the frame at 0 with its properties, "add" adds a frame at
// its time, and "end" adds an empty frame that marks the end.
TEST_F(LayerTagsTest, AnimeBuildsFramesAndRecordsThem) {
    const std::string red = image("red.png", 2, 2, 0xFFFF0000u);
    const std::string blue = image("blue.png", 2, 2, 0xFF0000FFu);
    start("[anime mode=init id=a file=\"" + red +
          "\" loop=2 left=3]\n"
          "[anime mode=add id=a file=\"" +
          blue +
          "\" time=100 alpha=128]\n"
          "[anime mode=end id=a time=200]\n"
          "[stop]\n");
    EXPECT_EQ(log(), "");
    auto animation = std::dynamic_pointer_cast<CAnimationLayer>(layer("a")->GetPendingBody());
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->GetLoop(), 2);
    const CAnimationLayer::FrameMap& frames = animation->GetFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FLOAT_EQ(frames.at(0)->GetLeft(), 3.0f);
    // alpha 128 on the 0–255 scale is 128/255 of the layer's 0–1 alpha.
    EXPECT_NEAR(frames.at(100)->GetAlpha(), 128.0f / 255, 1e-4);
    EXPECT_FALSE(frames.at(200));
    // init, add and end are each recorded.
    EXPECT_EQ(record("a").size(), 3u);
    exec("anime", {{"mode", "init"}, {"id", "a"}, {"file", red}});
    // A new init replaces the animation's record with one element.
    EXPECT_EQ(record("a").size(), 1u);
}

// With no stage attached, layer, effect and snapshot tags do nothing and log nothing, and the
// script runs to its end.
TEST_F(LayerTagsTest, TagsWithoutAStageDoNothing) {
    boot(
        "[lyc id=a width=2 height=2 color=ff]\n[lyprop id=a left=1]\n[trans type=1 time=10]\n"
        "[flip]\n[takess]\n[savess file=x]\n[anime mode=init id=a file=x]\n[var name=t.end "
        "data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(var("t.end"), "1");
}

// The pointer handler tags install the same handler as "lyevent" and are recorded as they come;
// a real press over the layer runs the handler's jump.
TEST_F(LayerTagsTest, PointerHandlerTagsRunTheirElementAndAreRecorded) {
    // The layer covers x 8–11 and y 4–7 after the flip. A missing layer for setonrollover logs
    // nothing.
    start(
        "[lyc id=b width=4 height=4 color=ff0000]\n"
        "[lyprop id=b left=8 top=4]\n"
        "[flip]\n"
        "[setonclick id=b label=clicked]\n"
        "[setonrollover id=missing label=clicked]\n"
        "[stop]\n"
        "*clicked\n"
        "[var name=t.clicked data=1]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(record("b"), (std::vector<std::string>{"lyc{color=ff0000,height=4,width=4}",
                                                     "lyprop{left=8,top=4}", "setonclick{label=clicked}"}));
    // The cursor is set in one frame, the button pressed in the next and released in the third,
    // making one click over the layer.
    m_device.cursor = {9, 5};
    frame();
    m_device.keys.insert(CInputBase::CODE_LBUTTON);
    frame();
    m_device.keys.clear();
    frame();
    EXPECT_EQ(var("t.clicked"), "1");
    exec("delonclick", {{"id", "b"}});
    EXPECT_FALSE(layer("b")->GetEventHandler(ILayer::EVENT_CLICK));
    // The removal is recorded as its own element.
    EXPECT_EQ(record("b").back(), "delonclick{}");
}

// With keyrepeat the handler goes in keyDownHandlers, otherwise in keyPushHandlers. A code with no
// key is ignored without a message.
TEST_F(LayerTagsTest, KeyAndStateHandlerTagsFillTheEngineTables) {
    start("[stop]\n");
    exec("setonpush", {{"key", "13"}, {"label", "enter"}});
    exec("setonpush", {{"key", "32"}, {"keyrepeat", "1"}, {"label", "space"}});
    exec("setonpush", {{"key", "5000"}, {"label", "nothing"}});  // no such key
    EXPECT_EQ(engine().keyPushHandlers.count(13), 1u);
    EXPECT_EQ(engine().keyDownHandlers.count(32), 1u);
    EXPECT_EQ(engine().keyPushHandlers.size() + engine().keyDownHandlers.size(), 2u);
    exec("setonpush", {{"key", "13"}, {"keyrepeat", "1"}, {"label", "enter"}});  // moves to the held map
    EXPECT_EQ(engine().keyPushHandlers.count(13), 0u);
    EXPECT_EQ(engine().keyDownHandlers.count(13), 1u);
    // delonpush removes the key from the held map.
    exec("delonpush", {{"key", "13"}});
    EXPECT_EQ(engine().keyDownHandlers.count(13), 0u);

    exec("setonautomodein", {{"label", "auto"}});
    exec("setondirchg", {{"label", "turned"}});
    // Engine handlers are stored elements, indexed by the CSolvane constants.
    EXPECT_EQ(engine().handlers[CSolvane::ON_AUTOMODE_IN].get("label"), "auto");
    EXPECT_EQ(engine().handlers[CSolvane::ON_DIRECTION_CHANGE].get("label"), "turned");
    exec("delonautomodein");
    // Deleting leaves an element with an empty name in that slot.
    EXPECT_TRUE(engine().handlers[CSolvane::ON_AUTOMODE_IN].name().empty());

    exec("setonsoundfinish", {{"label", "music"}});
    // With id the handler is kept per id in soundFinishHandlers; without id it is the music
    // handler.
    exec("setonsoundfinish", {{"id", "3"}, {"label", "effect"}});
    EXPECT_EQ(LayerTagState(engine()).musicFinishHandler.get("label"), "music");
    EXPECT_EQ(LayerTagState(engine()).soundFinishHandlers.count("3"), 1u);
    exec("delonsoundfinish", {{"id", "3"}});
    EXPECT_TRUE(LayerTagState(engine()).soundFinishHandlers.empty());
    EXPECT_EQ(log(), "");
}

// "slider" puts a track and a knob among the system overlays; dragging the knob writes the
// variable; "uidel" removes it; an unusable set of attributes is reported.
TEST_F(LayerTagsTest, SliderTagBindsAVariableAndUidelRemovesIt) {
    // The track is 20 wide at x=2 and the knob is 4 wide.
    const std::string track = image("track.png", 20, 4, 0xFF808080u);
    const std::string knob = image("knob.png", 4, 4, 0xFFFFFFFFu);
    start("[var name=t.vol data=50]\n[slider id=vol x=2 y=2 width=1 background_path=\"" + track +
          "\" controller_path=\"" + knob + "\" var_min=0 var_max=100 var_name=t.vol]\n[stop]\n");
    EXPECT_EQ(log(), "");
    ASSERT_EQ(m_stage->Overlays().count("vol"), 1u);
    EXPECT_EQ(pixel(11, 3), 0xFFFFFFu) << "the knob sits half-way for 50";
    m_device.cursor = {11, 3};
    frame();
    m_device.keys.insert(CInputBase::CODE_LBUTTON);
    frame();
    // Dragging past the track's end clamps to var_max, 100.
    m_device.cursor = {30, 3};  // past the end of the track
    frame();
    m_device.keys.clear();
    frame();
    EXPECT_EQ(var("t.vol"), "100");

    exec("uidel", {{"id", "vol"}});
    EXPECT_EQ(m_stage->Overlays().count("vol"), 0u);
    clearLog();
    // An unloadable knob image is reported, and no overlay is added.
    exec("slider", {{"id", "bad"},
                    {"x", "0"},
                    {"y", "0"},
                    {"width", "1"},
                    {"background_path", track},
                    {"controller_path", "missing.png"},
                    {"var_min", "0"},
                    {"var_max", "10"},
                    {"var_name", "t.v"}});
    EXPECT_NE(log().find("パラメータが不足しているか、間違っています。"), std::string::npos);
    EXPECT_EQ(m_stage->Overlays().count("bad"), 0u);
}

// The queries give kWidth and kHeight, the logical screen size.
TEST_F(LayerTagsTest, ScreenSizeQueriesAnswerTheLogicalScreen) {
    start("[var name=t.w system=screen_width]\n[var name=t.h system=screen_height]\n[stop]\n");
    EXPECT_EQ(var("t.w"), std::to_string(kWidth));
    EXPECT_EQ(var("t.h"), std::to_string(kHeight));
}

// The records of a finished scene, replayed into a fresh engine on a fresh stage, rebuild the
// same picture byte for byte.
TEST_F(LayerTagsTest, ReplayedRecordsRebuildThePictureInAFreshEngine) {
    const std::string blue = image("blue.png", 6, 6, 0xFF0000FFu);
    const std::string ball = image("ball.png", 4, 4, 0x80FFFF00u, ISurface::BITS_32_ALPHA);
    // "0" sorts below the names, so the background is drawn first.
    start(
        "[lyc id=0 width=32 height=16 color=203040]\n"
        "[lyc id=a.b file=\"" +
        blue +
        "\"]\n"
        "[lyprop id=a.b left=3 top=2 rotate=20]\n"
        "[lyprop id=a.b alpha=200]\n"
        "[lyedit id=a.b mode=negative]\n"
        "[lyc id=ball file=\"" +
        ball +
        "\"]\n"
        "[lyprop id=ball layermode=add]\n"
        "[lytween id=ball param=left from=0 to=20 time=100]\n"
        "[lyevent id=ball type=click mode=init label=x]\n"
        "[lyevent id=ball type=click mode=disable]\n"
        "[flip]\n[stop]\n");
    // 500 ms passes the 100 ms tween, so the ball's record holds left=20.
    runFor(500);
    EXPECT_EQ(log(), "");
    m_stage->Update();
    m_stage->Draw();
    CSurface original;
    ASSERT_FALSE(m_stage->CaptureLogicalScreen(original));
    EXPECT_EQ(original.GetPixel({1, 1}) & 0xFFFFFF, 0x203040u);
    // Yellow at half alpha added onto the background: 0x20 + 255 * 128 / 256 and so on.
    EXPECT_EQ(original.GetPixel({22, 2}) & 0xFFFFFF, 0x9FAF40u) << "the ball added at its final place";
    EXPECT_NE(original.GetPixel({5, 5}) & 0xFFFFFF, 0x203040u) << "the edited, turned layer";
    const CLayerRecords::Map records = LayerTagState(engine()).records.all();
    // Three records: "0", "a.b" and "ball". The container "a" made on the way to "a.b" has none.
    ASSERT_EQ(records.size(), 3u);

    // A fresh engine on a fresh stage, sharing the context's tweens and the fixture input.
    boot("[stop]\n");
    CHeadlessWindow window(kWidth, kHeight);
    CStage stage;
    CStage::COptions options;
    options.width = kWidth;
    options.height = kHeight;
    ASSERT_FALSE(test::InitStage(stage, window, options, m_context->tweens, m_input.get()));
    engine().setStage(&stage);
    // The first engine's records are copied in and then replayed.
    LayerTagState(engine()).records.all() = records;
    ReplayLayerRecords(engine());
    // Commit makes the replayed pending picture current without a flip.
    stage.GetRoot()->Commit();
    EXPECT_EQ(LayerTagState(engine()).records.all().size(), 3u) << "replaying records nothing new";
    stage.Update();
    stage.Draw();
    CSurface replayed;
    ASSERT_FALSE(stage.CaptureLogicalScreen(replayed));
    // Every pixel must match the first engine's screen.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(replayed.GetPixel({x, y}) & 0xFFFFFF, original.GetPixel({x, y}) & 0xFFFFFF)
                << x << "," << y;
    auto ballLayer = std::dynamic_pointer_cast<CSolvaneLayer>(stage.GetRoot()->FindLayer("ball"));
    ASSERT_TRUE(ballLayer);
    // The replayed click handler is installed but stays disabled.
    EXPECT_TRUE(ballLayer->GetEventHandler(ILayer::EVENT_CLICK));
    EXPECT_FALSE(ballLayer->GetEventEnabled(ILayer::EVENT_CLICK));
    // The local stage dies at the end of this test while the engine lives on until TearDown, so it
    // is detached here.
    engine().setStage(nullptr);
}

TEST_F(LayerTagsTest, ResetFadesFromTheOldScreenForOneSecond) {
    // The boot script runs again after the reset; the system variable survives it.
    start(
        "[if estimate=\"$s.again == 1\"]\n"
        "[var name=t.after data=1]\n"
        "[stop]\n"
        "[/if]\n"
        "[var name=s.again data=1]\n"
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[flip]\n"
        "[stop]\n");
    // Red is on screen before the blue lyc and the reset.
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    exec("lyc", {{"id", "bg"}, {"width", "32"}, {"height", "16"}, {"color", "0000ff"}});
    exec("reset");
    EXPECT_EQ(engine().status(), CSolvane::TRANSITION);
    EXPECT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_CROSSFADE);
    runFor(500);
    const uint32_t half = pixel(1, 1);
    // At 500 ms of the one-second fade, red has fallen to about 0x80 and blue risen to about 0x7F.
    // The tolerance of 8 allows for frame timing.
    EXPECT_NEAR(static_cast<int>(half >> 16), 0x80, 8) << std::hex << half;
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 0x7F, 8) << std::hex << half;
    EXPECT_NE(var("t.after"), "1") << "the script waits for the fade";
    runFor(600);
    EXPECT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_EQ(var("t.after"), "1");
    // After the fade the new blue background shows and the rerun script has finished.
    EXPECT_EQ(pixel(1, 1), 0x0000FFu);

    // A click cuts the fade short.
    exec("reset");
    ASSERT_EQ(engine().status(), CSolvane::TRANSITION);
    // Key 13 pressed for one frame ends the fade early.
    m_device.keys.insert(13);
    frame();
    m_device.keys.clear();
    frame();
    EXPECT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_NE(engine().status(), CSolvane::TRANSITION);
}

TEST_F(LayerTagsTest, CoverScreenHidesThePictureAndStopsDrags) {
    image("cover.png", 32, 16, 0xFF00FF00u);
    start(
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[lydrag id=bg enable=1]\n"
        "[flip]\n"
        "[avoid file=cover.png]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    engine().setAvoid(true);
    EXPECT_EQ(var("s.status.avoid"), "1");
    EXPECT_EQ(pixel(1, 1), 0x00FF00u);
    // The layer under the cover still exists; the cover only hides it.
    EXPECT_TRUE(layer("bg")->GetPendingBody() != nullptr);
    engine().setAvoid(false);
    EXPECT_EQ(var("s.status.avoid"), "0");
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    // Taking the cover away leaves no overlay on top.
    EXPECT_EQ(m_stage->GetTopOverlay(), nullptr);

    // A cover that cannot be loaded still counts as shown, and says why.
    exec("avoid", {{"file", "missing.png"}});
    engine().setAvoid(true);
    EXPECT_EQ(var("s.status.avoid"), "1");
    EXPECT_TRUE(logHas("the cover image \"missing.png\" cannot be used")) << log();
    // The cover could not be loaded, so the picture stays visible.
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    // Without a cover name nothing could take the cover away: clearing it does.
    exec("avoid", {{"file", ""}});
    EXPECT_EQ(var("s.status.avoid"), "0");
}

// Hiding the screen makes layers stop being draggable until it shows again, and the cover's
// suspension is kept separately. Key 32 hides and key 1 shows.
TEST_F(LayerTagsTest, HidingStopsDragsUntilTheScreenShowsAgain) {
    image("cover.png", 32, 16, 0xFF00FF00u);
    start(
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[lyprop id=bg draggable=1]\n"
        "[flip]\n"
        "[avoid file=cover.png]\n"
        "[@]\n[stop]\n");
    engine().requests.hideEnabled = true;
    // Reads the current content, not the pending body, since the flip made it current.
    auto draggable = [&] { return layer("bg")->GetCurrentContent()->GetDraggable(); };
    auto press = [&](int key) {
        m_device.keys.insert(key);
        frame();
        m_device.keys.clear();
        frame();
    };
    ASSERT_TRUE(draggable());
    press(32);  // role 3 hides
    ASSERT_EQ(engine().status(), CSolvane::HIDDEN);
    EXPECT_FALSE(draggable());
    // The cover coming and going while hidden leaves the layers still.
    engine().setAvoid(true);
    engine().setAvoid(false);
    EXPECT_FALSE(draggable());
    press(1);  // role 4 shows again
    EXPECT_EQ(engine().status(), CSolvane::CLICK_WAIT);
    EXPECT_TRUE(draggable());

    // Showing again under the cover keeps the cover's suspension; the window button shows too.
    exec("setonwindowbutton", {{"handler", "var"}, {"name", "t.button"}, {"data", "1"}});
    press(32);
    ASSERT_EQ(engine().status(), CSolvane::HIDDEN);
    engine().setAvoid(true);
    press(1);
    // Shown again but still covered, so drags stay off.
    EXPECT_FALSE(draggable());
    engine().setAvoid(false);
    EXPECT_TRUE(draggable());
    press(32);
    ASSERT_EQ(engine().status(), CSolvane::HIDDEN);
    // While hidden, the window button shows the screen and returns true.
    EXPECT_TRUE(engine().onWindowButton(1));
    EXPECT_TRUE(draggable());
    frame();
    // The button's handler runs in the next frame.
    EXPECT_EQ(var("t.button"), "1");
    EXPECT_EQ(engine().status(), CSolvane::CLICK_WAIT);
}

// onWindowButton first ends a running transition, so its handler sees the final picture.
// s.status.windowbutton records the button number.
TEST_F(LayerTagsTest, WindowButtonFinishesTheTransitionBeforeItsHandler) {
    // The handler looks at the screen: the fade must be over by then.
    start(
        "[setonwindowbutton handler=var name=t.button data=1]\n"
        "[lyc id=bg width=32 height=16 color=ff0000]\n"
        "[trans type=1 time=1000]\n"
        "[var name=t.after data=1]\n"
        "[stop]\n");
    ASSERT_EQ(engine().status(), CSolvane::TRANSITION);
    ASSERT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_CROSSFADE);
    // The crossfade is cut at once, before any frame runs.
    EXPECT_TRUE(engine().onWindowButton(2));
    EXPECT_EQ(m_stage->GetTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    frame();
    EXPECT_EQ(var("t.button"), "1");
    EXPECT_EQ(var("s.status.windowbutton"), "2");
    EXPECT_EQ(var("t.after"), "1");
    // The cut transition's own end, due later, changes nothing.
    runFor(1100);
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
    EXPECT_EQ(log(), "");
}

// get_layer_info reports values in the script's own units: alpha 0–255, scales as percentages and
// degrees for rotate. Layer mode is reported as a number, so multiply is 2. With id it writes one
// layer; without it, all layers under name.N in order; with style=map, under their paths.
TEST_F(LayerTagsTest, LayerInfoReadsWhatTheScriptSet) {
    start(
        "[lyc id=a width=6 height=4 color=ff0000]\n"
        "[lyprop id=a left=3 top=-2 alpha=160 xscale=120 yscale=50 rotate=15 layermode=multiply visible=0]\n"
        "[lyc id=g.b width=2 height=2 color=00ff00]\n"
        "[lyc id=c width=1 height=1 color=0000ff]\n"
        "[var system=get_layer_info id=a name=t.one]\n"
        "[var system=get_layer_info id=none name=t.none]\n"
        "[var system=get_layer_info name=t.all]\n"
        "[var system=get_layer_info style=map name=t.map]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    const std::vector<std::pair<std::string, std::string>> one = {
        {"left", "3"},     {"top", "-2"},    {"width", "6"},   {"height", "4"},    {"alpha", "160"},
        {"xscale", "120"}, {"yscale", "50"}, {"rotate", "15"}, {"layermode", "2"}, {"visible", "0"}};
    for (const auto& [key, value] : one)
        EXPECT_EQ(var("t.one." + key), value) << key;
    // An unknown id writes nothing.
    EXPECT_EQ(var("t.none.left"), "");
    // Parents come before their children (the container "g" was made on the way to "g.b").
    EXPECT_EQ(var("t.all.size"), "4");
    EXPECT_EQ(var("t.all.0.id"), "a");
    EXPECT_EQ(var("t.all.1.id"), "c");
    EXPECT_EQ(var("t.all.2.id"), "g");
    EXPECT_EQ(var("t.all.3.id"), "g.b");
    EXPECT_EQ(var("t.all.3.width"), "2");
    // The map form uses the layer path as the key, so "g.b" becomes t.map.g.b.
    EXPECT_EQ(var("t.map.c.width"), "1");
    EXPECT_EQ(var("t.map.g.b.visible"), "1");
    EXPECT_EQ(var("t.map.a.alpha"), "160");
}

// A Lua binding keeps an image in the surface manager's active set after its layer is deleted. An
// unbind releases only what the binding took.
TEST_F(LayerTagsTest, BoundImagesStayLoadedUntilUnbound) {
    image("kept.png", 2, 2, 0xFF112233u);
    start(
        "[lua]\n"
        "function bind(obj) obj:bindSurface('kept.png') end\n"
        "function unbind(obj) obj:unbindSurface('kept.png') end\n"
        "[/lua]\n"
        "[calllua function=bind]\n"
        "[lyc id=a file=kept.png]\n"
        "[lydel id=a]\n"
        "[stop]\n");
    EXPECT_EQ(log(), "");
    CSurfaceManager& surfaces = *m_stage->GetSurfaceManager();
    // The layer is gone, so only the binding can be holding it.
    ASSERT_EQ(surfaces.GetActive().count("kept.png"), 1u) << "the binding keeps it in use";
    exec("calllua", {{"function", "unbind"}});
    EXPECT_EQ(surfaces.GetActive().count("kept.png"), 0u);
    // A second unbind gives back nothing it did not take.
    exec("lyc", {{"id", "b"}, {"file", "kept.png"}});
    exec("calllua", {{"function", "unbind"}});
    // Layer "b" holds the image, so the second unbind leaves it active.
    EXPECT_EQ(surfaces.GetActive().count("kept.png"), 1u) << "the layer still holds it";
}

}  // namespace
}  // namespace solvane::testing
