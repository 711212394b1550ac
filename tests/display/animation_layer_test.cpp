// Frame animation on a hand-set clock: frame choice, loop counts, the end entry, frames of length
// 0, and drawing the current frame with the animation's transform.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/Tween.h"

namespace solvane {
namespace {

std::shared_ptr<CLayer> Frame(int w, int h) {
    auto image = std::make_shared<CSurface>();
    EXPECT_FALSE(image->Create(w, h, ISurface::BITS_32, 0));
    auto layer = std::make_shared<CLayer>(nullptr, nullptr);
    layer->SetImage(image);
    return layer;
}

class AnimationLayerTest : public ::testing::Test {
protected:
    AnimationLayerTest() : anim([this] { return now; }) {}

    // Three frames of 100 ms each, 300 ms in all.
    void Build(int loop) {
        anim.Reset(frames[0], loop);
        anim.AddFrame(100, frames[1]);
        anim.AddFrame(200, frames[2]);
        anim.SetEnd(300);
    }
    uint32_t KeyAt(int64_t t) {
        now = t;
        anim.Draw(CMatrix2D(), 1.0f);
        return anim.GetCurrentKey();
    }

    int64_t now = 1000;
    std::vector<std::shared_ptr<CLayer>> frames{Frame(1, 1), Frame(2, 3), Frame(4, 5)};
    CAnimationLayer anim;
};

TEST_F(AnimationLayerTest, LoopZeroStaysOnTheLastFrame) {
    Build(0);
    const struct {
        int64_t t;
        uint32_t key;
    } steps[] = {{1000, 0}, {1099, 0}, {1100, 100}, {1250, 200}, {1300, 200}, {1450, 200}, {90000, 200}};
    for (const auto& s : steps)
        EXPECT_EQ(KeyAt(s.t), s.key) << "at " << s.t;
    EXPECT_EQ(anim.GetCurrentFrame(), frames[2]);
}

TEST_F(AnimationLayerTest, LoopTwoPlaysThreeTimes) {
    Build(2);
    const struct {
        int64_t t;
        uint32_t key;
    } steps[] = {{1150, 100}, {1350, 0},   {1420, 100}, {1610, 0},
                 {1850, 200}, {1910, 200}, {2000, 200}, {5000, 200}};
    for (const auto& s : steps)
        EXPECT_EQ(KeyAt(s.t), s.key) << "at " << s.t;
    EXPECT_EQ(anim.GetLoop(), 0);
}

TEST_F(AnimationLayerTest, LongGapsSkipWholePlays) {
    // Undrawn for a long time: the loops are used up in one step, and the end is still honoured.
    Build(2);
    EXPECT_EQ(KeyAt(1000 + 3 * 300 + 50), 200u);
    EXPECT_EQ(anim.GetLoop(), 0);

    Build(5);
    EXPECT_EQ(KeyAt(now + 2 * 300 + 150), 100u);
    EXPECT_EQ(anim.GetLoop(), 3);

    // Endless: a jump of a thousand years lands on the right frame at once.
    Build(-1);
    int64_t start = now;
    EXPECT_EQ(KeyAt(start + int64_t{300} * 100000000000 + 250), 200u);
    EXPECT_EQ(anim.GetLoop(), -1);
    EXPECT_EQ(KeyAt(start + int64_t{300} * 100000000001 + 10), 0u);
}

TEST_F(AnimationLayerTest, ZeroLengthAnimationsDoNotSpin) {
    // Every entry at time 0 collapses into the one map slot; each shape must return at once.
    anim.Reset(frames[0], -1);
    anim.AddFrame(0, frames[1]);
    now += 500;
    anim.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(anim.GetCurrentFrame(), frames[1]);

    anim.SetEnd(0);
    now += 500;
    anim.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(anim.GetCurrentFrame(), nullptr);
    EXPECT_EQ(anim.GetWidth(), 0);

    // A frame after an end entry at 0.
    anim.AddFrame(10, frames[2]);
    now += 500;
    anim.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(anim.GetCurrentKey(), 10u);
}

TEST_F(AnimationLayerTest, ClockGoingBackDoesNotMoveBackwards) {
    Build(-1);
    EXPECT_EQ(KeyAt(1150), 100u);
    EXPECT_EQ(KeyAt(500), 100u);
}

TEST_F(AnimationLayerTest, FrameChangesMarkTheAnimationDirty) {
    Build(-1);
    anim.ClearDirty(7);
    anim.Advance();
    EXPECT_EQ(anim.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);
    now += 100;
    anim.Advance();
    EXPECT_NE(anim.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);

    // The update pass steps on too, so the change is known before anything decides to draw.
    anim.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(anim.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);
    now += 100;
    anim.Update(CMatrix2D(), 1.0f);
    EXPECT_EQ(anim.GetCurrentKey(), 200u);
    EXPECT_NE(anim.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);

    // So does a frame replaced or an end set while the animation shows.
    anim.ClearDirty(7);
    anim.AddFrame(200, frames[0]);
    EXPECT_NE(anim.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);
    anim.ClearDirty(7);
    anim.SetEnd(200);
    EXPECT_NE(anim.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);
}

TEST_F(AnimationLayerTest, SizeAndTransformComeFromTheCurrentFrame) {
    EXPECT_EQ(anim.GetWidth(), 0);
    Build(-1);
    EXPECT_EQ(anim.GetWidth(), 1);
    KeyAt(now + 100);
    EXPECT_EQ(anim.GetWidth(), 2);
    EXPECT_EQ(anim.GetHeight(), 3);

    anim.SetLeft(5);
    anim.SetTop(7);
    anim.Draw(CMatrix2D(1, 0, 100, 0, 1, 200), 1.0f);
    EXPECT_EQ(frames[1]->GetWorldMatrix().tx, 105);
    EXPECT_EQ(frames[1]->GetWorldMatrix().ty, 207);
}

TEST_F(AnimationLayerTest, CloneKeepsFramesAndClock) {
    Build(1);
    KeyAt(now + 120);
    std::unique_ptr<IDisplayObject> copy(anim.Clone(true));
    auto* c = dynamic_cast<CAnimationLayer*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFrames(), anim.GetFrames());
    EXPECT_EQ(c->GetCurrentKey(), 100u);
    now += 100;
    c->Advance();
    EXPECT_EQ(c->GetCurrentKey(), 200u);
}

// The engine's frames run on the tween registry's clock (virtual in headless runs); an animation
// made without a clock must keep step with it rather than with the wall clock, or the same run
// would show different frames each time.
TEST(AnimationLayerClock, WithoutAClockFollowsTheEngineFrames) {
    CTweenRegistry registry;
    registry.UpdateAll(500000);
    CAnimationLayer anim({}, &registry);
    const auto first = Frame(1, 1);
    const auto second = Frame(2, 2);
    anim.Reset(first, 0);
    anim.AddFrame(100, second);
    anim.SetEnd(200);
    EXPECT_EQ(anim.GetStartTime(), 500000);
    registry.UpdateAll(500099);
    anim.Advance();
    EXPECT_EQ(anim.GetCurrentKey(), 0u);
    registry.UpdateAll(500100);
    anim.Advance();
    EXPECT_EQ(anim.GetCurrentKey(), 100u);
}

}  // namespace
}  // namespace solvane
