// Frame pacing on a fake clock: the schedule of a steady 60 Hz, a late frame that is updated but
// not drawn, a stall that starts the schedule afresh, and frames without waiting.
#include <gtest/gtest.h>

#include <vector>

#include "app/Fps.h"

namespace solvane {
namespace {

class CFakeClock : public IClock {
public:
    uint64_t now() override { return time; }
    void sleep(uint32_t ms) override {
        slept.push_back(ms);
        time += ms + oversleep;
    }
    uint64_t time = 5000;
    uint32_t oversleep = 0;
    std::vector<uint32_t> slept;
};

TEST(Fps, SteadyFramesKeepTheTargetRateOnAverage) {
    for (const uint32_t oversleep : {0u, 1u}) {
        SCOPED_TRACE(oversleep);
        CFakeClock clock;
        clock.oversleep = oversleep;
        CFps fps;
        const uint64_t first = fps.wait(clock);
        uint64_t last = first;
        for (int i = 0; i < 600; ++i) {
            clock.time += 3;  // the frame's own work
            last = fps.wait(clock);
            EXPECT_FALSE(fps.skipRender()) << i;
        }
        // Ten seconds of frames, within a frame's rounding: oversleeping is paid back.
        EXPECT_NEAR(static_cast<double>(last - first), 10000.0, 17.0);
        for (const uint32_t ms : clock.slept)
            EXPECT_TRUE(ms >= 12 && ms <= 14) << ms;
    }
}

TEST(Fps, ALateFrameIsNotDrawnAndTheScheduleCatchesUp) {
    CFakeClock clock;
    CFps fps;
    fps.wait(clock);
    clock.time += 5;
    fps.wait(clock);
    ASSERT_FALSE(fps.skipRender());
    clock.time += 40;  // this frame's work takes 40 ms
    fps.wait(clock);
    EXPECT_TRUE(fps.skipRender()) << "the frame after the slow one is updated, not drawn";
    EXPECT_EQ(clock.slept.size(), 1u) << "a late frame does not wait";
    // Quick frames from here on: the next ones come without waiting until the schedule is met,
    // then drawing resumes.
    int late = 1;
    for (int i = 0; i < 10 && fps.skipRender(); ++i) {
        clock.time += 1;
        fps.wait(clock);
        if (fps.skipRender()) ++late;
    }
    EXPECT_FALSE(fps.skipRender());
    EXPECT_LE(late, 2);
}

TEST(Fps, AStallOfASecondStartsTheScheduleAfresh) {
    CFakeClock clock;
    CFps fps;
    fps.wait(clock);
    clock.time += 2;
    fps.wait(clock);
    clock.time += 2000;
    const size_t sleeps = clock.slept.size();
    EXPECT_EQ(fps.wait(clock), clock.time);
    EXPECT_FALSE(fps.skipRender()) << "no burst of undrawn frames after a stall";
    EXPECT_EQ(clock.slept.size(), sleeps);
    // The next frame is paced from the stall's end.
    clock.time += 2;
    fps.wait(clock);
    ASSERT_EQ(clock.slept.size(), sleeps + 1);
    EXPECT_EQ(clock.slept.back(), 14u);
}

TEST(Fps, NoWaitRunsFramesBackToBackAndTargetsAreSane) {
    CFakeClock clock;
    CFps fps;
    fps.wait(clock);
    fps.setNoWait(true);
    for (int i = 0; i < 5; ++i) {
        clock.time += 1;
        EXPECT_EQ(fps.wait(clock), clock.time);
        EXPECT_FALSE(fps.skipRender());
    }
    EXPECT_TRUE(clock.slept.empty());
    fps.setNoWait(false);
    fps.wait(clock);  // takes a new reference
    clock.time += 1;
    fps.wait(clock);
    EXPECT_EQ(clock.slept.size(), 1u);

    for (const int target : {0, -5}) {
        CFps odd(target);
        EXPECT_EQ(odd.target(), CFps::DEFAULT_TARGET);
    }
    CFps thirty(30);
    EXPECT_NEAR(thirty.interval(), 33.333, 0.001);
}

}  // namespace
}  // namespace solvane
