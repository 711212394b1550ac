// Touch gestures from a synthetic contact feed, and the key events they become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/FakeInputDevice.h"
#include "input/MultiTouch.h"
#include "input/SolvaneInput.h"

namespace solvane {
namespace {

// Records the gesture events as short words ("press1", "move", "release1", "flick2", "long").
class CRecordingTouch : public CMultiTouchBase {
public:
    // The hook gets the gesture's finger count at each press, so a second finger that joins logs
    // "press2" after "press1".
    void onPress(int fingers) override { log.push_back("press" + std::to_string(fingers)); }
    void onLongPress() override { log.push_back("long"); }
    void onMove() override { log.push_back("move"); }
    void onRelease(int fingers) override { log.push_back("release" + std::to_string(fingers)); }
    void onFlick(int direction) override { log.push_back("flick" + std::to_string(direction)); }
    // Events in the order the base class called the hooks; the tests compare the whole vector, so
    // an extra or missing event fails them.
    std::vector<std::string> log;
};

using LOG = std::vector<std::string>;

// A flick needs a distance strictly beyond the threshold and at most 500 ms. For example, {41, 0,
// 300, 40} flicks because 41 > 40 and 300 <= 500, while 40 px or 600 ms give a plain release.
TEST(MultiTouch, OneFingerSwipeIsAFlickOnlyWhenFastAndFarEnough) {
    struct TCase {
        int dx, dy;
        int64_t ms;
        int threshold;
        const char* last;
    };
    const std::vector<TCase> cases = {
        {41, 0, 300, 40, "flick1"},                                    // right
        {41, 0, 600, 40, "release1"},                                  // too slow
        {41, 0, 500, 40, "flick1"},                                    // 500 ms still counts
        {40, 0, 300, 40, "release1"},                                  // not beyond the threshold
        {-50, 10, 100, 40, "flick3"},                                  // left
        {10, -60, 100, 40, "flick0"},                                  // up
        {30, 45, 100, 40, "flick2"},                                   // down
        {45, 45, 100, 40, "flick2"},                                   // a diagonal is read as vertical
        {45, 45, 100, 50, "release1"}, {300, 0, 100, -1, "release1"},  // flicks switched off
        {0, 0, 100, 0, "release1"},                                    // a tap
    };
    for (const TCase& c : cases) {
        // A fresh object per case, so no contact or gesture state carries over from the previous
        // case.
        CRecordingTouch t;
        t.setFlickThreshold(c.threshold);
        t.contactDown(7, 200, 200, 1000);
        // Integer halving: for dx 41 and 300 ms the midpoint is x 220 at 1150 ms. Even the tap's
        // zero-length move is logged as "move".
        t.contactMove(7, 200 + c.dx / 2, 200 + c.dy / 2, 1000 + c.ms / 2);
        t.contactUp(7, 200 + c.dx, 200 + c.dy, 1000 + c.ms);
        const LOG want = {"press1", "move", c.last};
        EXPECT_EQ(t.log, want) << c.dx << "," << c.dy << " in " << c.ms;
        // Both the finger count and the tracked contacts are back to zero once the only finger
        // lifts.
        EXPECT_EQ(t.fingers(), 0);
        EXPECT_EQ(t.contactCount(), 0u);
    }
}

TEST(MultiTouch, FingersJoinAGestureOnlyWithinHalfASecond) {
    CRecordingTouch t;
    t.contactDown(1, 10, 10, 1000);
    // This is 499 ms after the first finger, so it joins. With several fingers, gesturePoint
    // reports x -1.
    t.contactDown(2, 50, 50, 1499);
    EXPECT_EQ(t.gesturePoint().x, -1);
    // The third finger is 600 ms after the first, yet it joins, so the half second is counted from
    // the latest finger, not the first.
    t.contactDown(3, 90, 90, 1600);  // 101 ms after the second
    t.contactMove(1, 30, 10, 1650);  // several fingers: moves are not reported
    t.contactUp(1, 30, 10, 1700);
    t.contactUp(2, 50, 50, 1700);
    t.contactUp(3, 90, 90, 1700);
    // Three lifts give a single release that carries the gesture's count of three.
    EXPECT_EQ(t.log, (LOG{"press1", "press2", "press3", "release3"}));

    CRecordingTouch late;
    late.contactDown(1, 10, 10, 1000);
    late.contactDown(2, 50, 50, 1500);  // exactly 500 ms later: too late
    EXPECT_EQ(late.fingers(), 1);
    // The finger that came too late stays outside the gesture, so the point is still the first
    // finger's.
    EXPECT_EQ(late.gesturePoint().x, 10);
    late.contactUp(2, 50, 50, 1600);
    late.contactUp(1, 10, 10, 1600);
    // The extra contact's down and up add nothing to the log.
    EXPECT_EQ(late.log, (LOG{"press1", "release1"}));

    CRecordingTouch limited;
    limited.setMaxContacts(1);
    limited.contactDown(1, 10, 10, 1000);
    // With the cap at one, this second contact is not tracked.
    limited.contactDown(2, 50, 50, 1010);
    EXPECT_EQ(limited.contactCount(), 1u);
    // A cap of -1 lifts the limit, but 100 distinct ids still stop at MAX_TRACKED.
    limited.setMaxContacts(-1);
    for (int id = 0; id < 100; ++id)
        limited.contactDown(100 + id, id, id, 1020);
    EXPECT_EQ(limited.contactCount(), CMultiTouchBase::MAX_TRACKED);
}

// The long press fires only when the switch is 1 and more than 1000 ms have passed, with a wobble
// of up to 10 px per axis. 1000 ms, or 11 px either way, does not fire. The finger returns to its
// start before the check, so a wobble counts even after it is undone.
TEST(MultiTouch, LongPressNeedsTheSwitchMoreThanASecondAndAStillFinger) {
    struct TCase {
        int on;
        int wobble;
        int64_t held;
        bool fires;
    };
    const std::vector<TCase> cases = {
        {1, 10, 1001, true},   {1, 10, 1000, false}, {1, 11, 1001, false},
        {1, -11, 1001, false}, {0, 0, 5000, false},
    };
    for (const TCase& c : cases) {
        CRecordingTouch t;
        t.setLongPress(c.on);
        t.contactDown(1, 100, 100, 0);
        t.contactMove(1, 100 + c.wobble, 100 - c.wobble, 200);
        t.contactMove(1, 100, 100, 400);
        // check takes an absolute time; the contact went down at 0, so `held` is the time held.
        t.check(c.held);
        const bool fired = !t.log.empty() && t.log.back() == "long";
        EXPECT_EQ(fired, c.fires) << c.on << " " << c.wobble << " " << c.held;
        // The gesture is consumed exactly when the long press fired.
        EXPECT_EQ(t.consumed(), c.fires);
    }

    // A consumed gesture reports no moves and no flick; lifting the finger ends it.
    CRecordingTouch t;
    t.setLongPress(1);
    t.contactDown(1, 100, 100, 0);
    t.check(1001);
    // A second check later in the same gesture does not log a second "long".
    t.check(2000);
    t.contactMove(1, 300, 100, 2100);
    // After the long press, the log shows no move and no flick for this 200 px jump.
    t.contactUp(1, 300, 100, 2100);
    EXPECT_EQ(t.log, (LOG{"press1", "long", "release1"}));
    // Lifting the finger clears the consumed flag.
    EXPECT_FALSE(t.consumed());
}

TEST(MultiTouch, CancelLiftsEveryContactWithoutAFlick) {
    CRecordingTouch t;
    t.contactDown(1, 500, 300, 0);
    t.contactMove(1, 560, 300, 50);
    // The 60 px moved in 60 ms ends in a plain "release1", not a flick.
    t.cancelAll(60);
    EXPECT_EQ(t.log, (LOG{"press1", "move", "release1"}));
    EXPECT_EQ(t.contactCount(), 0u);
    // Contact 1 was already removed by the cancel, so this up and the move of id 9 change nothing.
    t.contactUp(1, 0, 0, 70);  // an unknown contact is ignored
    t.contactMove(9, 0, 0, 70);
    EXPECT_EQ(t.log.size(), 3u);
}

// The engine's order each frame: the touch check, then the input update.
class SolvaneTouchTest : public ::testing::Test {
protected:
    void frame() {
        now += 16;
        // The check comes before the update, so a long press found at a given time shows in that
        // same frame's input.
        touch.check(now);
        in.update(now);
    }

    CFakeInputDevice dev;
    CSolvaneInput in{dev};
    // Members are built in declaration order, so `in` exists before `touch` is given it, and `dev`
    // before `in`.
    CSolvaneTouch touch{in};
    int64_t now = 0;
};

TEST_F(SolvaneTouchTest, TapPressesTheLeftButtonAndDecidesWhenTheFingerLifts) {
    // The device cursor stays at the origin, so x 120 below can only come from the finger.
    dev.cursor = {0, 0};
    touch.contactDown(1, 120, 80, now);
    frame();
    EXPECT_TRUE(in.isFirstPush(1));
    // The push shows at once, but the decision waits for the lift.
    EXPECT_FALSE(in.isDecided(1));
    EXPECT_EQ(in.getWindowMousePoint().x, 120) << "the pointer follows the finger, not the device";
    frame();
    EXPECT_TRUE(in.isDown(1));
    touch.contactMove(1, 125, 80, now);
    frame();
    EXPECT_EQ(in.getWindowMousePoint().x, 125);
    touch.contactUp(1, 125, 80, now);
    frame();
    EXPECT_TRUE(in.isDecided(1));
    frame();
    EXPECT_EQ(in.state(1), CInputBase::STATE_UP);
}

// The touch object and input persist across the cases, and each case starts at the current time.
// The loop runs 8 frames and expects the case's code decided at least once, the left button never
// decided, and the synthetic counter back to zero.
TEST_F(SolvaneTouchTest, GesturesBecomeTheirKeys) {
    struct TCase {
        const char* what;
        void (*feed)(CSolvaneTouch&, int64_t);
        int code;
    };
    const std::vector<TCase> cases = {
        {"flick right",
         [](CSolvaneTouch& t, int64_t n) {
             t.contactDown(1, 100, 100, n);
             // A 41 px swipe in 300 ms is a flick here without any threshold set.
             t.contactUp(1, 141, 100, n + 300);
         },
         152},
        {"flick up",
         [](CSolvaneTouch& t, int64_t n) {
             t.contactDown(1, 100, 100, n);
             t.contactUp(1, 100, 20, n + 100);
         },
         151},
        {"two fingers",
         [](CSolvaneTouch& t, int64_t n) {
             t.contactDown(1, 100, 100, n);
             // This finger lands 10 ms after the first, well inside the join window, so both form
             // one gesture.
             t.contactDown(2, 200, 100, n + 10);
             t.contactUp(1, 100, 100, n + 100);
             t.contactUp(2, 200, 100, n + 100);
         },
         139},
        {"three fingers",
         [](CSolvaneTouch& t, int64_t n) {
             t.contactDown(1, 100, 100, n);
             t.contactDown(2, 200, 100, n + 10);
             t.contactDown(3, 300, 100, n + 20);
             for (int id = 1; id <= 3; ++id)
                 t.contactUp(id, 0, 0, n + 100);
         },
         140},
    };
    for (const TCase& c : cases) {
        c.feed(touch, now);
        bool decided = false;
        bool leftDecided = false;
        for (int i = 0; i < 8; ++i) {
            frame();
            decided = decided || in.isDecided(c.code);
            leftDecided = leftDecided || in.isDecided(1);
        }
        EXPECT_TRUE(decided) << c.what;
        EXPECT_FALSE(leftDecided) << c.what << ": the left button was taken back";
        EXPECT_EQ(in.syntheticCounter(), 0) << c.what;
    }

    // Four fingers give no key; the slow swipe is a plain click.
    touch.contactDown(1, 0, 0, now);
    for (int id = 2; id <= 4; ++id)
        touch.contactDown(id, 0, 0, now + id);
    for (int id = 1; id <= 4; ++id)
        touch.contactUp(id, 0, 0, now + 50);
    for (int i = 0; i < 8; ++i) {
        frame();
        for (int code : {1, 139, 140})
            EXPECT_FALSE(in.isDecided(code)) << code;
    }
    touch.contactDown(1, 100, 100, now);
    // At 600 ms the swipe is too slow to flick, so it becomes a left click.
    touch.contactUp(1, 141, 100, now + 600);
    bool left = false;
    for (int i = 0; i < 6; ++i) {
        frame();
        left = left || in.isDecided(1);
        EXPECT_FALSE(in.isDecided(152));
    }
    EXPECT_TRUE(left);
}

TEST_F(SolvaneTouchTest, LongPressClicksCode143AndDisabledTouchIsSilent) {
    touch.setLongPress(1);
    touch.contactDown(1, 100, 100, now);
    std::vector<int> states;
    // 70 frames of 16 ms each cover up to 1120 ms of holding.
    for (int i = 0; i < 70; ++i) {
        frame();
        states.push_back(in.state(143));
    }
    // Pushed the frame after 1000 ms have passed, released the next, then up.
    std::vector<int> want(70, 0);
    // At frame 62 (992 ms) the finger has been held under 1000 ms. At frame 63 it is 1008 > 1000,
    // and because the check runs first the push shows in that frame.
    want[62] = CInputBase::STATE_PUSHED;  // frame 63, at 1008 ms
    want[63] = CInputBase::STATE_RELEASED;
    EXPECT_EQ(states, want);
    // The held finger never pushed the left button, because the long press took the gesture.
    EXPECT_EQ(in.state(1), CInputBase::STATE_UP);
    touch.contactUp(1, 100, 100, now);
    frame();

    touch.setDisabled(true);
    for (int i = 0; i < 4; ++i)
        frame();
    touch.contactDown(2, 10, 10, now);
    // While disabled, a 50 px swipe in 100 ms produces no key and no click.
    touch.contactUp(2, 60, 10, now + 100);
    frame();
    EXPECT_EQ(in.syntheticCounter(), 0);
    EXPECT_FALSE(in.isDecided(152));
    EXPECT_FALSE(in.isDecided(1));
}

TEST_F(SolvaneTouchTest, DisablingOrCancellingMidGestureGivesTheDevicesBack) {
    // Disable and cancel share one fixture. Each round re-enables the touch object first and ends
    // with cancelAll, so the next round starts with no contact.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "disable");
        touch.setDisabled(false);
        touch.contactDown(1, 120, 80, now);
        frame();
        ASSERT_NE(in.syntheticCounter(), 0) << "a finger is down: the devices are not read";
        if (cancel)
            touch.cancelAll(now);
        else
            touch.setDisabled(true);
        // Either path gives the devices back and releases the left button at once, without waiting
        // for a frame.
        EXPECT_EQ(in.syntheticCounter(), 0);
        EXPECT_EQ(in.state(1), CInputBase::STATE_UP);
        // The keyboard answers in the very next frame.
        dev.keys.insert(13);
        frame();
        EXPECT_TRUE(in.isFirstPush(13));
        EXPECT_TRUE(in.isDecided(13)) << "a decision is the push again, not the release";
        dev.keys.clear();
        frame();
        touch.cancelAll(now);
    }
}

}  // namespace
}  // namespace solvane
