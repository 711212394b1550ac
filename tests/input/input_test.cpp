// Key states and edges, synthetic queues, overrides, the wheel, the controller and the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/FakeInputDevice.h"
#include "input/SolvaneInput.h"

namespace solvane {
namespace {

using S = CInputBase::STATE;

struct TAnswers {
    bool pushed, down, firstPush, released, decided;
};

// isPushed is asked first, and on a wheel code a true isPushed consumes the notch, so the order
// matters there.
TAnswers Ask(CInputBase& in, int code) {
    return {in.isPushed(code), in.isDown(code), in.isFirstPush(code), in.isReleased(code),
            in.isDecided(code)};
}

void ExpectAnswers(CInputBase& in, int code, TAnswers want, const char* what) {
    const TAnswers got = Ask(in, code);
    EXPECT_EQ(got.pushed, want.pushed) << what;
    EXPECT_EQ(got.down, want.down) << what;
    EXPECT_EQ(got.firstPush, want.firstPush) << what;
    EXPECT_EQ(got.released, want.released) << what;
    EXPECT_EQ(got.decided, want.decided) << what;
}

TEST(Input, HeldKeyGoesThroughEveryStateAndRepeatsOnlyAfterTheDelay) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    struct TFrame {
        int64_t now;
        bool down;
        int state;
        bool pushed;
    };
    // Pushed at 1000 with the default delay of 500: the repeat starts once 1000 + 500 < now.
    const std::vector<TFrame> frames = {
        {990, false, S::STATE_UP, false},    {1000, true, S::STATE_PUSHED, true},
        {1016, true, S::STATE_HELD, false},  {1500, true, S::STATE_HELD, false},
        {1501, true, S::STATE_REPEAT, true}, {1517, true, S::STATE_REPEAT, true},
        {1533, false, S::STATE_RELEASED, false}, {1549, false, S::STATE_UP, false},
        {1565, true, S::STATE_PUSHED, true}, {1581, false, S::STATE_RELEASED, false},
        {1597, true, S::STATE_PUSHED, true},  // pushed straight from released
    };
    for (const TFrame& f : frames) {
        // The device changes before each update because update is where the keys are polled.
        if (f.down) dev.keys.insert(65); else dev.keys.erase(65);
        in.update(f.now);
        EXPECT_EQ(in.state(65), f.state) << "at " << f.now;
        EXPECT_EQ(in.isPushed(65), f.pushed) << "at " << f.now;
        // Down covers the pushed, held and repeat states, 1 to 3 in this table; only the pushed
        // state decides, so a repeat never does.
        EXPECT_EQ(in.isDown(65), f.state >= 1 && f.state <= 3) << "at " << f.now;
        EXPECT_EQ(in.isDecided(65), f.state == S::STATE_PUSHED) << "at " << f.now;
    }
    // With a zero delay, any frame later than the push time already repeats.
    in.setRepeatDelay(0);
    in.update(1613);
    EXPECT_EQ(in.state(65), S::STATE_REPEAT);  // 1597 + 0 < 1613
}

TEST(Input, QueriesOutsideTheCodeRangeAndWithoutFocusAnswerFalse) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    dev.keys = {65, 1};
    in.update(0);
    // Codes below 0 or from 320 up, the smallest int among them, answer no to every query.
    for (int code : {-1, 320, 100000, -2147483647 - 1}) {
        ExpectAnswers(in, code, {false, false, false, false, false}, "out of range");
    }
    // Losing focus acts on the queries without an update: the answers turn false while the tracked
    // state stays.
    dev.focus = false;
    ExpectAnswers(in, 65, {false, false, false, false, false}, "no focus");
    EXPECT_EQ(in.state(65), S::STATE_PUSHED);  // still tracked, only hidden
}

TEST(Input, MouseButtonsCountOnlyInsideTheClientAreaAndFollowButtonSwapping) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    // With swapping on, the physical right button is reported as code 1 and code 2 stays up.
    dev.keys = {2};  // the physical right button
    dev.swap = true;
    in.update(0);
    EXPECT_TRUE(in.isFirstPush(1));
    EXPECT_FALSE(in.isDown(2));

    // x 700 is past the width of 640, so the button stops counting, while key 65 pushed on the
    // next frame still counts.
    dev.cursor = {700, 10};  // right of a 640-wide client area
    in.update(16);
    EXPECT_FALSE(in.isDown(1));
    dev.keys.insert(65);
    in.update(32);
    EXPECT_TRUE(in.isDown(65)) << "keys do not depend on the pointer";
}

TEST(Input, WheelNotchWaitsUntilReadAndIsConsumedByTheFirstRead) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    // A notch of -1 lands on code 137 and one of +3 on 136; it waits across updates until isPushed
    // reads it, and a second read answers no.
    in.onWheel(-1);
    in.update(0);
    in.update(16);  // polling never touches the wheel codes
    EXPECT_TRUE(in.isPushed(137));
    EXPECT_FALSE(in.isPushed(137));
    EXPECT_FALSE(in.isPushed(136));

    in.onWheel(+3);
    // isReleased and isDecided leave the notch in place; a wheel code decides but is never down.
    EXPECT_FALSE(in.isReleased(136)) << "released does not consume";
    EXPECT_TRUE(in.isDecided(136));
    EXPECT_FALSE(in.isDown(136));
}

TEST(Input, QueuedClickPlaysOneStatePerFrameAndHoldsTheDevicesOffOneFrameMore) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    dev.keys = {65};
    in.update(0);
    in.queueClick(143);
    // Commit starts playback: code 143 plays pushed, then released, then up, one state per frame.
    in.commitSynthetic();
    struct TFrame {
        int state143;
        bool decided143;
        int state65;
    };
    // While synthetic input plays a decision is the release; key 65, held all along, is not read.
    const std::vector<TFrame> frames = {
        {S::STATE_PUSHED, false, S::STATE_PUSHED}, {S::STATE_RELEASED, true, S::STATE_PUSHED},
        {S::STATE_UP, false, S::STATE_PUSHED},     {S::STATE_UP, false, S::STATE_PUSHED},
        {S::STATE_UP, false, S::STATE_HELD},
    };
    // Key 65 stays frozen at PUSHED through the first four frames and turns HELD only at the
    // fifth, once the device is read again.
    int64_t now = 16;
    for (size_t i = 0; i < frames.size(); ++i, now += 16) {
        in.update(now);
        EXPECT_EQ(in.state(143), frames[i].state143) << "frame " << i + 1;
        EXPECT_EQ(in.isDecided(143), frames[i].decided143) << "frame " << i + 1;
        EXPECT_EQ(in.state(65), frames[i].state65) << "frame " << i + 1;
    }
    EXPECT_EQ(in.syntheticCounter(), 0);
}

TEST(Input, BegunSyntheticInputSuspendsTheDevicesUntilCommitted) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    dev.keys = {65};
    in.update(0);
    // Begin clears the device-driven states at once, so key 65 reads UP before any update.
    in.beginSynthetic();  // a finger lands
    EXPECT_EQ(in.state(65), S::STATE_UP) << "begin clears";
    in.queueKey(1, true);
    in.setMouse({30, 40});
    std::vector<int> states;
    for (int i = 0; i < 4; ++i) {
        in.update(16 * (i + 1));
        states.push_back(in.state(1));
        EXPECT_EQ(in.state(65), S::STATE_UP);
        EXPECT_EQ(in.getWindowMousePoint().x, 30) << "the device pointer is not read either";
    }
    // The queued push plays as state 1 then 2, pushed then held, while the device stays unread and
    // the pointer keeps the value from setMouse.
    EXPECT_EQ(states, (std::vector<int>{1, 2, 2, 2}));
    EXPECT_FALSE(in.isDecided(1)) << "a finger decides when it lifts";
    in.queueKey(1, false);
    in.commitSynthetic();
    // Three matches the updates at 100, 116 and 132, during which key 65 stays UP; at 148 the
    // device is read again, and 65, cleared by begin, shows as a new push.
    EXPECT_EQ(in.syntheticCounter(), 3);
    in.update(100);
    EXPECT_TRUE(in.isDecided(1));
    in.update(116);
    in.update(132);
    EXPECT_EQ(in.state(65), S::STATE_UP);
    in.update(148);
    EXPECT_EQ(in.state(65), S::STATE_PUSHED);
}

TEST(Input, ResetDropsTheQueueAndAFloodKeepsTheLatestState) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    in.beginSynthetic();
    // 101 entries go into a queue capped at MAX_QUEUE, yet after MAX_QUEUE frames the final
    // release has played, so the cap does not drop the last entry.
    for (int i = 0; i < 100; ++i) in.queueKey(5, true);
    in.queueKey(5, false);
    EXPECT_EQ(in.queueLength(5), CInputBase::MAX_QUEUE);
    in.commitSynthetic();
    for (size_t i = 0; i < CInputBase::MAX_QUEUE; ++i) in.update(static_cast<int64_t>(i));
    EXPECT_EQ(in.state(5), S::STATE_UP) << "the release at the end survived";

    in.queueKey(7, true);
    in.resetKey(7);
    EXPECT_EQ(in.queueLength(7), 1u);
    in.queueKey(-1, true);  // ignored, not a crash
    // A click on code 256 queues nothing.
    in.queueClick(256);
    in.resetKey(400);
    EXPECT_EQ(in.queueLength(256), 0u);
}

TEST(Input, OverrideBitsAnswerInsteadOfTheDeviceForOneFrame) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    struct TCase {
        int status;
        TAnswers want;
    };
    // 6 is bits 2 and 4 together, giving pushed and down; 8 is first push, 16 released and 32
    // decided, so 127 acts as 63 and sets all five.
    const std::vector<TCase> cases = {
        {6, {true, true, false, false, false}},   // pushed and down
        {8, {false, false, true, false, false}},  // first push
        {16, {false, false, false, true, false}},
        {32, {false, false, false, false, true}},
        {0, {false, false, false, false, false}},  // an override that answers no to everything
        {63 + 64, {true, true, true, true, true}},  // bits above 5 are dropped
    };
    for (const TCase& c : cases) {
        dev.keys = {13};
        in.update(0);
        in.update(16);  // Enter held
        // overrideKey returns false when it takes the override and true when it refuses it, as for
        // codes 300 and -2.
        ASSERT_FALSE(in.overrideKey(13, c.status));
        ExpectAnswers(in, 13, c.want, "override");
        in.update(32);
        EXPECT_TRUE(in.isDown(13)) << "the override lasted one frame";
    }
    // Status -1 clears the override at once, so the held Enter shows again in the same frame.
    ASSERT_FALSE(in.overrideKey(13, 6));
    ASSERT_FALSE(in.overrideKey(13, -1));
    EXPECT_TRUE(in.isDown(13)) << "status -1 clears";

    ASSERT_FALSE(in.overrideKey(-1, 32));
    EXPECT_TRUE(in.isDecided(319));
    EXPECT_TRUE(in.isDecided(0));
    EXPECT_TRUE(in.overrideKey(300, 6)) << "single overrides stop at 255";
    EXPECT_TRUE(in.overrideKey(-2, 6));

    in.update(48);
    in.onWheel(1);
    // An override on wheel code 136 answers pushed without taking the notch, so the notch is still
    // there on the next frame.
    ASSERT_FALSE(in.overrideKey(136, 6));
    EXPECT_TRUE(in.isPushed(136));
    in.update(64);
    EXPECT_TRUE(in.isPushed(136)) << "an overridden read did not consume the notch";
}

TEST(Input, ControllerStateMapsOntoItsSixtyFourCodes) {
    using P = IInputDevice::CControllerState;
    struct TCase {
        const char* what;
        P pad;
        std::vector<int> codes;
    };
    auto pad = [](auto f) {
        P p;
        f(p);
        return p;
    };
    // Hats are in hundredths of a degree: 31500 and 0 are up, 4500 is already right, 22499 is
    // still down and 22500 is already left; a low word of 0xFFFF means centred whatever the high
    // word.
    const std::vector<TCase> cases = {
        {"centred", P{}, {}},
        {"buttons 0 and 31", pad([](P& p) { p.buttons = 0x80000001u; }), {256, 287}},
        {"axes at the threshold", pad([](P& p) { p.axes = {499, -499, 0, 0, 0, 0, 0, 0}; }), {}},
        {"X+ and Y-", pad([](P& p) { p.axes = {500, -500, 0, 0, 0, 0, 0, 0}; }), {289, 290}},
        {"Z and rotations", pad([](P& p) { p.axes = {0, 0, -1000, 1000, -600, 700, 0, 0}; }),
         {292, 295, 296, 299}},
        {"sliders", pad([](P& p) { p.axes = {0, 0, 0, 0, 0, 0, 1000, -1000}; }), {301, 302}},
        {"hat 0 up (wraps)", pad([](P& p) { p.hats[0] = 0; }), {305}},
        {"hat 0 up at 31500", pad([](P& p) { p.hats[0] = 31500; }), {305}},
        {"hat 1 right", pad([](P& p) { p.hats[1] = 4500; }), {310}},
        {"hat 2 down", pad([](P& p) { p.hats[2] = 22499; }), {315}},
        {"hat 3 left", pad([](P& p) { p.hats[3] = 22500; }), {316}},
        {"hat 3 centred by its low word", pad([](P& p) { p.hats[3] = 0x1FFFF; }), {}},
    };
    for (const TCase& c : cases) {
        // Bit n is code 256 + n: buttons give 256-287; eight axes each own a minus and a plus code
        // from 288, set at a size of 500 or more (X+ 289, slider 1 minus 302); four hats each own
        // left, up, right and down from 304.
        const uint64_t mask = CInput::ControllerDownMask(c.pad);
        std::vector<int> codes;
        for (int n = 0; n < 64; ++n) {
            if ((mask >> n) & 1) codes.push_back(256 + n);
        }
        EXPECT_EQ(codes, c.codes) << c.what;
    }

    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    dev.controller = IInputDevice::CONTROLLER_READ;
    dev.pad.buttons = 1;
    in.update(0);
    EXPECT_TRUE(in.isFirstPush(256));
    // A lost controller keeps code 256 at first push instead of reading the zeroed buttons; the
    // next good read releases it.
    dev.controller = IInputDevice::CONTROLLER_LOST;
    dev.pad.buttons = 0;
    in.update(16);
    EXPECT_TRUE(in.isFirstPush(256)) << "a lost controller leaves its states for the frame";
    dev.controller = IInputDevice::CONTROLLER_READ;
    in.update(32);
    EXPECT_TRUE(in.isReleased(256));
}

TEST(Input, PointerMapsBetweenWindowAndLogicalCoordinatesOncePerFrame) {
    CFakeInputDevice dev;
    CSolvaneInput in(dev);
    in.setScale(2.0f);
    in.setOffsets(10, 20);
    dev.cursor = {110, 220};
    in.update(0);
    // Logical = (window - offset) * scale: (110 - 10) * 2 = 200 and (220 - 20) * 2 = 400.
    EXPECT_FLOAT_EQ(in.getMousePoint().x, 200);
    EXPECT_FLOAT_EQ(in.getMousePoint().y, 400);
    // The rectangle counts its far edges as inside, so 200 by 400 holds the point and 199.5 does
    // not.
    EXPECT_TRUE(in.isMouseInRect(0, 0, 200, 400)) << "bounds inclusive";
    EXPECT_FALSE(in.isMouseInRect(0, 0, 199.5f, 400));

    dev.cursor = {0, 0};
    EXPECT_EQ(in.getWindowMousePoint().x, 110) << "sampled once per frame";
    in.update(16);
    EXPECT_EQ(in.getWindowMousePoint().x, 0);

    in.movePointer(201, 401);
    // y maps back the same way: floor(401 / 2 + 20) = floor(220.5) = 220.
    EXPECT_EQ(dev.moved.x, 110);  // floor(201 / 2 + 10)
    EXPECT_EQ(dev.moved.y, 220);

    // Zero, NaN and negative scales are refused, and the last valid scale of 2 stays.
    in.setScale(0);  // would divide by zero
    in.setScale(NAN);
    in.setScale(-1);
    EXPECT_FLOAT_EQ(in.getScale(), 2.0f);
    // Results beyond int range are clamped to its largest and smallest values.
    in.movePointer(1e30f, -1e30f);
    EXPECT_EQ(dev.moved.x, 2147483647);
    EXPECT_EQ(dev.moved.y, -2147483647 - 1);

    dev.focus = false;
    // Without focus the update puts the pointer at -1 and outside the client area.
    in.update(32);
    EXPECT_EQ(in.getWindowMousePoint().x, -1);
    EXPECT_FLOAT_EQ(in.getMousePoint().y, -1);
    EXPECT_FALSE(in.isMouseInClient());
}

}  // namespace
}  // namespace solvane
