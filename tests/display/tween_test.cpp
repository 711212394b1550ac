// Value tweens, sequences, the easing curves and the per-frame registry, driven by hand-picked
// frame times.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "display/Tween.h"

namespace solvane {
namespace {

// A float tween that records every value it is given and counts its completion actions.
struct TFloatProbe {
    // Every value the setter receives, in call order; Last and the tests' exact vector checks read
    // it.
    std::vector<float> values;
    // Counts completion-action calls; tests check it stays at one after extra Advance or Finish
    // calls.
    int completed = 0;

    // Both lambdas capture this, so the probe must outlive the tween it makes; every test declares
    // the probe before the tween, so the tween is destroyed first.
    std::unique_ptr<CFloatTween> Make(double from, double to, int duration, int delay = 0) {
        auto t = std::make_unique<CFloatTween>([this](float v) { values.push_back(v); }, from, to, duration,
                                               delay);
        t->SetOnComplete([this] { ++completed; });
        return t;
    }
    // Returns NaN when nothing was set, so an EXPECT_NEAR against any expected value fails instead
    // of reading an empty vector.
    float Last() const { return values.empty() ? NAN : values.back(); }
};

TEST(Tween, DelayHoldsFromUntilStartThenEndsExactlyAtStartPlusDuration) {
    TFloatProbe p;
    auto t = p.Make(0, 100, 1000, 500);
    // The first frame fixes start = 1000 + 500 and end = 2500.
    struct TStep {
        int64_t now;
        float value;
        bool ended;
    };
    // No ease is set, so the steps are linear: at 1501, 1 ms of 1000 gives 100 * 0.001 = 0.1, and
    // at 2499, 999 ms gives 99.9; frames up to and including start still show from.
    const std::vector<TStep> steps = {
        {1000, 0, false},  {1499, 0, false},     {1500, 0, false},  {1501, 0.1f, false},
        {2000, 50, false}, {2499, 99.9f, false}, {2500, 100, true},
    };
    for (const TStep& s : steps) {
        // Advance returns true once the tween has ended; the streamed time labels the failing
        // frame.
        EXPECT_EQ(t->Advance(s.now), s.ended) << s.now;
        EXPECT_NEAR(p.Last(), s.value, 1e-4) << s.now;
    }
    EXPECT_EQ(p.completed, 1);
    size_t calls = p.values.size();
    // Advance on an ended tween keeps returning true but neither sets a value nor repeats the
    // action.
    EXPECT_TRUE(t->Advance(3000));
    EXPECT_EQ(p.values.size(), calls) << "an ended tween calls nothing";
    EXPECT_EQ(p.completed, 1);
}

TEST(Tween, FirstFrameAtTimeZeroDoesNotRestartTheTween) {
    TFloatProbe p;
    auto t = p.Make(0, 100, 100);
    // The start time is fixed by the first Advance even when now is 0, so the later frames at 50
    // and 60 read as 50 and 60 ms in.
    EXPECT_FALSE(t->Advance(0));
    EXPECT_FALSE(t->Advance(50));
    EXPECT_FLOAT_EQ(p.Last(), 50);
    EXPECT_FALSE(t->Advance(60));
    EXPECT_FLOAT_EQ(p.Last(), 60);
    EXPECT_TRUE(t->Advance(100));
}

TEST(Tween, ZeroDurationSetsToOnTheSecondAdvanceAfterTheDelay) {
    TFloatProbe p;
    auto t = p.Make(5, 9, 0, 20);
    // With delay 20 the start is 120: frames at or before 120 set from, and the first frame after
    // it sets to and ends, giving {5, 5, 9}.
    EXPECT_FALSE(t->Advance(100));
    EXPECT_FALSE(t->Advance(120));  // still inside the delay
    EXPECT_TRUE(t->Advance(121));
    const std::vector<float> want = {5, 5, 9};
    EXPECT_EQ(p.values, want);
    EXPECT_EQ(p.completed, 1);
}

TEST(Tween, NegativeDurationCountsAsZero) {
    TFloatProbe p;
    // Start is 10 + 10 = 20, so 21 is past it and ends; the isfinite check makes sure the clamped
    // duration never reaches the value as a division by zero or a negative.
    auto t = p.Make(1, 2, -50, 10);
    EXPECT_FALSE(t->Advance(10));
    EXPECT_TRUE(t->Advance(21));
    for (float v : p.values)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(p.Last(), 2);
}

// A negative delay or loop delay starts a pass partway in; a whole duration or more in the past,
// the pass begins at its end value. "easein_circ" turns any time past the duration into NaN, so
// it shows a pass that is fed such a time.
TEST(Tween, NegativeDelaysStartPartwayInAndAtTheEndBeyondADuration) {
    const int d = 1000;
    struct TStep {
        int64_t now;
        float value;
        bool ended;
    };
    struct TCase {
        const char* name;
        int ease;
        int delay;
        int loop;
        int yoyo;
        int loopDelay;
        // The tween runs from 0 to 100 over d, so linear values are just elapsed / d * 100; "delay
        // -d/2" starts at 500, putting 1000 halfway and the end at 1500.
        std::vector<TStep> steps;  // the first frame is at 1000
    };
    const std::vector<TCase> cases = {
        {"delay 0", EASE_LINEAR, 0, 0, 0, 0, {{1000, 0, false}, {1500, 50, false}, {2000, 100, true}}},
        {"delay -d/2",
         EASE_LINEAR,
         -d / 2,
         0,
         0,
         0,
         {{1000, 50, false}, {1250, 75, false}, {1500, 100, true}}},
        {"delay -d", EASE_IN_CIRC, -d, 0, 0, 0, {{1000, 100, true}}},
        {"delay -2d", EASE_IN_CIRC, -2 * d, 0, 0, 0, {{1000, 100, true}}},
        // The first pass ends at 2000; the second starts at 2000 + loop delay.
        {"loopdelay 0",
         EASE_LINEAR,
         0,
         1,
         0,
         0,
         {{1000, 0, false}, {2000, 0, false}, {2500, 50, false}, {3000, 100, true}}},
        {"loopdelay -d/2",
         EASE_LINEAR,
         0,
         1,
         0,
         -d / 2,
         {{1000, 0, false}, {2000, 50, false}, {2250, 75, false}, {2500, 100, true}}},
        {"loopdelay -d",
         EASE_IN_CIRC,
         0,
         1,
         0,
         -d,
         {{1000, 0, false}, {2000, 100, false}, {2001, 100, true}}},
        {"loopdelay -2d",
         EASE_IN_CIRC,
         0,
         1,
         0,
         -2 * d,
         {{1000, 0, false}, {2000, 100, false}, {2001, 100, true}}},
        // A carry of 600 ms with a gap of -d/2 puts the second pass 1100 ms in the past.
        {"loopdelay -d/2 late frame",
         EASE_IN_CIRC,
         0,
         1,
         0,
         -d / 2,
         {{1000, 0, false}, {2600, 100, false}, {2601, 100, true}}},
        // Back again: the swapped pass goes from 100 to 0.
        {"yoyo loopdelay -d/2",
         EASE_LINEAR,
         0,
         0,
         1,
         -d / 2,
         {{1000, 0, false}, {2000, 50, false}, {2250, 25, false}, {2500, 0, true}}},
        {"yoyo loopdelay -2d",
         EASE_IN_CIRC,
         0,
         0,
         1,
         -2 * d,
         {{1000, 0, false}, {2000, 0, false}, {2001, 0, true}}},
        // Endless passes that each lie wholly in the past show their end value every frame.
        {"endless loopdelay -2d",
         EASE_IN_CIRC,
         0,
         -1,
         0,
         -2 * d,
         {{1000, 0, false}, {2000, 100, false}, {2016, 100, false}, {9000, 100, false}}},
    };
    // Each case gets a fresh probe and tween so values and completion counts never carry over
    // between cases.
    for (const TCase& c : cases) {
        TFloatProbe p;
        auto t = p.Make(0, 100, d, c.delay);
        t->SetEase(c.ease);
        t->SetLoop(c.loop);
        t->SetYoyo(c.yoyo);
        t->SetLoopDelay(c.loopDelay);
        for (const TStep& s : c.steps) {
            EXPECT_EQ(t->Advance(s.now), s.ended) << c.name << " at " << s.now;
            EXPECT_NEAR(p.Last(), s.value, 1e-4) << c.name << " at " << s.now;
        }
        for (float v : p.values)
            EXPECT_TRUE(std::isfinite(v)) << c.name;
        // The completion action runs exactly once when the last step ended and not at all
        // otherwise.
        EXPECT_EQ(p.completed, c.steps.back().ended ? 1 : 0) << c.name;
    }
}

TEST(Tween, LoopTwoRunsThreePasses) {
    TFloatProbe p;
    auto t = p.Make(0, 10, 100);
    // Loop 2 adds two extra passes of 100 ms, so the run ends at 300.
    t->SetLoop(2);
    std::vector<std::pair<int64_t, float>> seen;
    int64_t now = 0;
    // Frames every 25 ms; the ASSERT_LT bound stops the test if Advance never returns true.
    while (!t->Advance(now)) {
        seen.emplace_back(now, p.Last());
        now += 25;
        ASSERT_LT(now, 10000);
    }
    EXPECT_EQ(now, 300);
    EXPECT_FLOAT_EQ(p.Last(), 10);
    // Every pass starts again at from.
    int restarts = 0;
    // A value lower than the one before marks the drop back to from, seen at 100 and 200, hence
    // two restarts.
    for (size_t i = 1; i < seen.size(); ++i)
        if (seen[i].second < seen[i - 1].second) ++restarts;
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(p.completed, 1);
}

TEST(Tween, EndlessLoopNeverEnds) {
    TFloatProbe p;
    auto t = p.Make(0, 10, 100);
    // A loop count of -1 never ends; frames every 17 ms land at odd offsets inside and across pass
    // boundaries, and every value must stay within [0, 10].
    t->SetLoop(-1);
    for (int64_t now = 0; now < 100000; now += 17)
        ASSERT_FALSE(t->Advance(now));
    for (float v : p.values) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10);
    }
    EXPECT_EQ(p.completed, 0);
}

TEST(Tween, LoopRestartKeepsThePhaseOnlyForGapsShorterThanADuration) {
    struct TCase {
        // Frame time of the second Advance; the first is always at 0, so the first pass ends at
        // 100.
        int64_t late;  // frame after the first, at 0
        int loopDelay;
        int64_t probe;   // a later frame
        float expected;  // value at the later frame
    };
    const std::vector<TCase> cases = {
        // 30 ms past the end: the next pass already ran 30 ms.
        {130, 0, 130, 3},
        {130, 0, 150, 5},
        // With a gap of 50 ms the next pass starts at 130 + 50 - 30 = 150.
        {130, 50, 150, 0},
        {130, 50, 200, 5},
        // 250 ms past the end is longer than a pass: the cycle restarts at now + gap.
        {350, 0, 350, 0},
        {350, 0, 400, 5},
        {350, 50, 400, 0},
        {350, 50, 450, 5},
    };
    for (const TCase& c : cases) {
        TFloatProbe p;
        auto t = p.Make(0, 10, 100);
        t->SetLoop(-1);
        t->SetLoopDelay(c.loopDelay);
        ASSERT_FALSE(t->Advance(0));
        ASSERT_FALSE(t->Advance(c.late));
        // When probe equals late, the value set by the late frame itself is the one checked.
        if (c.probe != c.late) {
            ASSERT_FALSE(t->Advance(c.probe));
        }
        EXPECT_NEAR(p.Last(), c.expected, 1e-5) << c.late << " gap " << c.loopDelay << " at " << c.probe;
    }
}

TEST(Tween, YoyoOneGoesThereAndBackAndEndsAtFrom) {
    TFloatProbe p;
    // With yoyo 1 the second pass runs back from 10 to 0, so 150 is halfway back (5) and 175 is
    // three quarters back (2.5).
    auto t = p.Make(0, 10, 100);
    t->SetYoyo(1);
    struct TStep {
        int64_t now;
        float value;
        bool ended;
    };
    const std::vector<TStep> steps = {
        {0, 0, false}, {50, 5, false}, {100, 10, false}, {150, 5, false}, {175, 2.5f, false}, {200, 0, true},
    };
    for (const TStep& s : steps) {
        EXPECT_EQ(t->Advance(s.now), s.ended) << s.now;
        EXPECT_FLOAT_EQ(p.Last(), s.value) << s.now;
    }
    // After the run ends on the back pass, the tween reports itself reversed.
    EXPECT_TRUE(t->GetReversed());
    EXPECT_EQ(p.completed, 1);
}

TEST(Tween, FinishSetsTheFinalValueOfTheCurrentPass) {
    struct TCase {
        const char* what;
        int loop, yoyo;
        int64_t finishAt;  // a frame before Finish
        float expected;
    };
    // In these cases a finite yoyo count gives the value where its whole run would end (odd counts
    // back at from 0, even counts at to 10), while endless yoyo and loop give the end of the pass
    // they are in.
    const std::vector<TCase> cases = {
        {"plain", 0, 0, 50, 10},
        {"yoyo 1, first pass (odd count)", 0, 1, 50, 0},
        {"yoyo 1, second pass", 0, 1, 150, 0},
        {"yoyo 2, first pass (even count)", 0, 2, 50, 10},
        {"yoyo 3, first pass", 0, 3, 50, 0},
        {"endless yoyo", 0, -1, 50, 10},
        {"endless loop", -1, 0, 250, 10},
    };
    for (const TCase& c : cases) {
        TFloatProbe p;
        auto t = p.Make(0, 10, 100);
        t->SetLoop(c.loop);
        t->SetYoyo(c.yoyo);
        ASSERT_FALSE(t->Advance(0));
        // A finishAt of 0 skips the extra frame, because the frame at 0 has already been sent.
        if (c.finishAt > 0) {
            ASSERT_FALSE(t->Advance(c.finishAt));
        }
        t->Finish();
        EXPECT_FLOAT_EQ(p.Last(), c.expected) << c.what;
        EXPECT_EQ(p.completed, 1) << c.what;
        t->Finish();
        EXPECT_EQ(p.completed, 1) << c.what << ": a second Finish does nothing";
        size_t calls = p.values.size();
        // After Finish, Advance reports the tween ended and calls no setter.
        EXPECT_TRUE(t->Advance(c.finishAt + 1)) << c.what;
        EXPECT_EQ(p.values.size(), calls) << c.what;
    }
}

TEST(Tween, StopEndsWithoutValueOrAction) {
    TFloatProbe p;
    auto t = p.Make(0, 10, 100);
    ASSERT_FALSE(t->Advance(0));
    // Stop ends the tween without setting a value or running the action; the later Advance only
    // reports the end, and the Finish after it adds nothing.
    t->Stop();
    EXPECT_TRUE(t->Advance(50));
    t->Finish();
    const std::vector<float> want = {0};
    EXPECT_EQ(p.values, want);
    EXPECT_EQ(p.completed, 0);
}

TEST(Tween, SetterThatFinishesItsOwnTweenRunsTheActionOnce) {
    int completed = 0;
    std::vector<float> values;
    CFloatTween* self = nullptr;
    // The setter calls Finish on its own tween once it sees the end value; self is assigned before
    // the first Advance, and only that branch reads it.
    auto t = std::make_unique<CFloatTween>(
        [&](float v) {
            values.push_back(v);
            if (v >= 10) self->Finish();
        },
        0, 10, 100, 0);
    self = t.get();
    t->SetOnComplete([&] { ++completed; });
    ASSERT_FALSE(t->Advance(0));
    // Finishing from inside the setter must not set 10 a second time or run the action twice:
    // values stay {0, 10} and completed is 1.
    EXPECT_TRUE(t->Advance(100));
    EXPECT_EQ(completed, 1);
    const std::vector<float> want = {0, 10};
    EXPECT_EQ(values, want);
}

TEST(Tween, IntTweenTruncatesTowardZero) {
    struct TCase {
        double from, to;
        int64_t now;
        int expected;
    };
    const std::vector<TCase> cases = {
        {0, 3, 500, 1},    // 1.5
        {0, 3, 999, 2},    // 2.997
        {0, -3, 500, -1},  // -1.5: toward zero, not down
        {0, -3, 999, -2},         {0, 3, 1000, 3},
        {0, 1e12, 999, INT_MAX},  // beyond an int: clamped, never undefined
        {0, -1e12, 999, INT_MIN},
    };
    for (const TCase& c : cases) {
        std::vector<int> values;
        // Duration 1000 with from 0 makes each case's value to * now / 1000 before conversion,
        // e.g. 3 * 999 / 1000 = 2.997 truncating to 2.
        CIntTween t([&](int v) { values.push_back(v); }, c.from, c.to, 1000, 0);
        ASSERT_FALSE(t.Advance(0));
        (void)t.Advance(c.now);
        EXPECT_EQ(values.back(), c.expected) << c.from << "->" << c.to << " at " << c.now;
    }
    // NaN has no integer value, and Convert maps it to 0.
    EXPECT_EQ(CIntTween::Convert(NAN), 0);
}

TEST(Tween, IntTweenFinishConvertsTheFinalValue) {
    std::vector<int> values;
    CIntTween t([&](int v) { values.push_back(v); }, 0, 2.75, 100, 0);
    // Finish with no Advance at all still delivers the converted final value, 2.75 to 2, exactly
    // once.
    t.Finish();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 2);
}

// ---- easing ----

TEST(Easing, EveryCurveStartsAtBAndEndsAtBPlusC) {
    const double d = 400;
    // Numbers 0 and 31 are swept as well, so the linear fallback is held to the same end points.
    for (int no = 0; no <= 31; ++no) {
        for (auto [b, c] : {std::pair{3.0, -7.0}, std::pair{-2.0, 5.0}, std::pair{0.0, 1.0}}) {
            // The sine-in curve and the bounce curves meet their ends only as closely as their
            // single-precision constants allow (pi/2 and the bounce breakpoints).
            const bool singleConstant =
                no == EASE_IN_SINE || (no >= EASE_IN_BOUNCE && no <= EASE_INOUT_BOUNCE);
            // An absolute 1e-9 for every curve, plus a part proportional to |c| only for the
            // curves named above.
            const double tol = 1e-9 + (singleConstant ? std::fabs(c) * 5e-8 : 0);
            EXPECT_NEAR(Ease(no, 0, b, c, d), b, tol) << EaseName(no) << " no " << no;
            EXPECT_NEAR(Ease(no, d, b, c, d), b + c, tol) << EaseName(no) << " no " << no;
        }
    }
}

TEST(Easing, ReferenceValues) {
    struct TCase {
        int no;
        // With b = 0, c = 1 and d = 1, Ease returns the bare curve value at u, e.g. in-circ at 0.6
        // is 1 - sqrt(1 - 0.36) = 0.2 and in-expo at 0.5 is 2^(10 * (0.5 - 1)) = 2^-5.
        double u;  // t / d, with b = 0, c = 1, d = 1
        double expected;
        double tol;
    };
    // Several rows follow from others: in-bounce at 0.5 is 1 - 0.765625, in-out bounce at 0.25 is
    // half of that, 0.1171875, and at 0.75 it is 0.5 + 0.5 * 0.765625; out-back at 0.5 mirrors
    // in-back as 1 + 0.0876975.
    const std::vector<TCase> cases = {
        {EASE_LINEAR, 0.3, 0.3, 1e-12},
        {EASE_IN_QUAD, 0.25, 0.0625, 1e-12},
        {EASE_OUT_QUAD, 0.5, 0.75, 1e-12},
        {EASE_INOUT_QUAD, 0.25, 0.125, 1e-12},
        {EASE_INOUT_QUAD, 0.75, 0.875, 1e-12},
        {EASE_IN_CUBIC, 0.5, 0.125, 1e-12},
        {EASE_OUT_CUBIC, 0.5, 0.875, 1e-12},
        {EASE_INOUT_CUBIC, 0.25, 0.0625, 1e-12},
        {EASE_OUT_QUART, 0.5, 0.9375, 1e-12},
        {EASE_INOUT_QUART, 0.75, 0.96875, 1e-12},
        {EASE_IN_QUINT, 0.5, 0.03125, 1e-12},
        {EASE_INOUT_QUINT, 0.25, 0.015625, 1e-12},
        {EASE_IN_EXPO, 0.5, 0.03125, 1e-12},
        {EASE_OUT_EXPO, 0.5, 0.96875, 1e-12},
        {EASE_INOUT_EXPO, 0.25, 0.015625, 1e-12},
        {EASE_IN_CIRC, 0.6, 0.2, 1e-12},
        {EASE_OUT_CIRC, 0.4, 0.8, 1e-12},
        {EASE_IN_SINE, 0.5, 1 - std::sqrt(0.5), 1e-7},
        {EASE_OUT_SINE, 0.5, std::sqrt(0.5), 1e-7},
        {EASE_INOUT_SINE, 0.25, (1 - std::sqrt(0.5)) / 2, 1e-7},
        {EASE_INOUT_SINE, 0.5, 0.5, 1e-7},
        // 0.25 * (2.70158 * 0.5 - 1.70158)
        {EASE_IN_BACK, 0.5, -0.0876975, 1e-6},
        {EASE_OUT_BACK, 0.5, 1.0876975, 1e-6},
        // (0.5 - 0.075) / 0.3 turns = 1 turn + 150 degrees: 1 + 2^-5 * sin(150 deg)
        {EASE_OUT_ELASTIC, 0.5, 1.015625, 1e-7},
        // -(2^-5 * sin(-690 deg))
        {EASE_IN_ELASTIC, 0.5, -0.015625, 1e-7},
        // -0.5 * 2^-5 * sin(-490 deg)
        {EASE_INOUT_ELASTIC, 0.25, 0.5 * 0.03125 * std::sin(130.0 * std::numbers::pi / 180), 1e-7},
        {EASE_OUT_BOUNCE, 0.5, 0.765625, 1e-7},
        {EASE_OUT_BOUNCE, 0.2, 0.3025, 1e-7},
        {EASE_OUT_BOUNCE, 0.8, 0.94, 1e-7},
        {EASE_OUT_BOUNCE, 0.95, 0.98453125, 1e-7},
        {EASE_IN_BOUNCE, 0.5, 0.234375, 1e-7},
        {EASE_INOUT_BOUNCE, 0.25, 0.1171875, 1e-7},
        {EASE_INOUT_BOUNCE, 0.75, 0.8828125, 1e-7},
    };
    // Tolerances differ per row: 1e-12 for polynomial, exponential and circular curves, looser for
    // those using sine or single-precision constants.
    for (const TCase& c : cases)
        EXPECT_NEAR(Ease(c.no, c.u, 0, 1, 1), c.expected, c.tol) << EaseName(c.no) << " at " << c.u;
}

// 700 of 2000 ms is u = 0.35, so each curve must give 100 + (-50) * curve(0.35); numbers 1 to 30
// cover every curve in the table.
TEST(Easing, CurvesScaleWithDurationAndChange) {
    // The same shape over 2000 ms from 100 by -50 as over 1 from 0 by 1.
    for (int no = 1; no <= 30; ++no)
        EXPECT_NEAR(Ease(no, 700, 100, -50, 2000), 100 - 50 * Ease(no, 0.35, 0, 1, 1), 1e-9) << EaseName(no);
}

TEST(Easing, ElasticDefaultsSwingWithAmplitudeCAndQuarterPeriodShift) {
    // Parameter 1 of 0, or below |c|, gives A = c and s = p / 4; at or above |c| it changes the swing.
    for (int no : {EASE_IN_ELASTIC, EASE_OUT_ELASTIC, EASE_INOUT_ELASTIC}) {
        for (double u : {0.1, 0.35, 0.6, 0.9}) {
            // The default elastic parameters are the reference; an amplitude of 3.5 is below |c| =
            // 4, so it must give exactly the same value.
            double def = Ease(no, u * 800, 10, 4, 800);
            EXPECT_DOUBLE_EQ(Ease(no, u * 800, 10, 4, 800, 3.5, 0), def) << EaseName(no);
            const double period = no == EASE_INOUT_ELASTIC ? 0.45000001788139343 : 0.30000001192092896;
            // Passing the default period fraction scaled by d = 800 must equal the default, so the
            // default period grows with the duration.
            EXPECT_DOUBLE_EQ(Ease(no, u * 800, 10, 4, 800, 0, 800 * period), def) << EaseName(no);
        }
    }
    // a = 2 >= c = 1: s = p / 12, so (0.5 - p / 12) / p turns = 570 degrees: 1 + 2 * 2^-5 * sin(570 deg)
    EXPECT_NEAR(Ease(EASE_OUT_ELASTIC, 0.5, 0, 1, 1, 2, 0), 0.96875, 1e-7);
}

TEST(Easing, BackOvershootDefaultsAndParameter) {
    // Omitting the overshoot equals passing the single-precision default explicitly.
    EXPECT_DOUBLE_EQ(Ease(EASE_IN_BACK, 0.5, 0, 1, 1), Ease(EASE_IN_BACK, 0.5, 0, 1, 1, 1.7015800476074219));
    // s = 1: 0.25 * (2 * 0.5 - 1) = 0
    EXPECT_NEAR(Ease(EASE_IN_BACK, 0.5, 0, 1, 1, 1), 0, 1e-12);
    // In-out multiplies the overshoot by 1.525 (as a single-precision value).
    const double s2 = 1.7015800476074219 * 1.524999976158142;
    // In the first half the in-out curve uses 2u = 0.5: 0.5 * (2u)^2 * ((s2 + 1) * 2u - s2), with
    // s2 the scaled overshoot.
    EXPECT_NEAR(Ease(EASE_INOUT_BACK, 0.25, 0, 1, 1), 0.5 * 0.25 * ((s2 + 1) * 0.5 - s2), 1e-12);
}

TEST(Easing, NumbersOutsideTheTableAreLinear) {
    // 30 of 120 ms is a quarter, so linear gives 10 + 20 * 0.25 = 15; INT_MIN and 1000 check the
    // far ends of the int range.
    for (int no : {-1, 31, 32, 1000, INT_MIN})
        EXPECT_DOUBLE_EQ(Ease(no, 30, 10, 20, 120), 15) << no;
}

TEST(Easing, NamesMapToNumbers) {
    // Every curve name round-trips through both lookups.
    for (int no = 1; no <= 30; ++no) {
        EXPECT_EQ(EaseFromName(EaseName(no)), no);
        EXPECT_EQ(TextEaseFromName(EaseName(no)), no);
    }
    struct TCase {
        const char* name;
        int plain, text;
    };
    // The two lookups differ only on unmatched names: plain returns 0 and text returns 31, while
    // "none" gives 0 in both; matching is exact, with no trimming, case folding or prefix match.
    const std::vector<TCase> cases = {
        {"easein_quad", 1, 1},
        {"easeinout_bounce", 30, 30},
        {"easeout_elastic", 26, 26},
        {"", 0, 31},
        {"none", 0, 0},
        {"linear", 0, 31},
        {"easein_quad ", 0, 31},
        {"EASEIN_QUAD", 0, 31},
        {"easein", 0, 31},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(EaseFromName(c.name), c.plain) << '"' << c.name << '"';
        EXPECT_EQ(TextEaseFromName(c.name), c.text) << '"' << c.name << '"';
    }
    // Numbers without a curve name, 0 and 31, give an empty string.
    EXPECT_EQ(EaseName(0), "");
    EXPECT_EQ(EaseName(31), "");
}

// ---- sequences ----

TEST(TweenQueue, RunsOneAfterAnotherAndHandsOverInTheSameFrame) {
    TFloatProbe a, b;
    CTweenQueue q;
    q.Push(a.Make(0, 10, 100));
    // A null tween is ignored, so the queue holds two entries.
    q.Push(nullptr);
    q.Push(b.Make(20, 30, 100));
    EXPECT_EQ(q.Size(), 2u);
    EXPECT_FALSE(q.Advance(0));
    EXPECT_TRUE(b.values.empty());
    // When a ends at 100, b gets its first Advance in the same frame, so b's start is 100 and it
    // reaches 25 at 150 and ends at 200.
    EXPECT_FALSE(q.Advance(100));  // a ends, b makes its first Advance at 100
    EXPECT_FLOAT_EQ(a.Last(), 10);
    EXPECT_FLOAT_EQ(b.Last(), 20);
    EXPECT_FALSE(q.Advance(150));
    EXPECT_FLOAT_EQ(b.Last(), 25);
    EXPECT_TRUE(q.Advance(200));
    EXPECT_EQ(a.completed + b.completed, 2);
    // A default-constructed queue with nothing pushed reports ended on its first Advance.
    EXPECT_TRUE(CTweenQueue().Advance(0)) << "an empty queue has ended";
}

TEST(TweenQueue, ZeroLengthTweensShowFromThenToOnePerFrame) {
    std::vector<float> values;
    CTweenQueue q;
    for (int i = 0; i < 3; ++i)
        q.Push(std::make_unique<CFloatTween>([&](float v) { values.push_back(v); }, i, i + 0.5, 0, 0));
    EXPECT_FALSE(q.Advance(10));
    EXPECT_FALSE(q.Advance(11));  // the first ends, the second shows its from in the same frame
    const std::vector<float> two = {0, 0.5f, 1};
    EXPECT_EQ(values, two);
    // At 12 the second tween sets 1.5 and ends and the third sets its from 2; at 13 the third sets
    // 2.5 and the queue ends.
    EXPECT_FALSE(q.Advance(12));
    EXPECT_TRUE(q.Advance(13));
    const std::vector<float> all = {0, 0.5f, 1, 1.5f, 2, 2.5f};
    EXPECT_EQ(values, all);
}

TEST(TweenQueue, FinishSetsEveryFinalValueThenRunsTheActionsInOrder) {
    std::vector<std::string> log;
    CTweenQueue q;
    for (const char* name : {"a", "b", "c"}) {
        std::string n = name;
        // The name is captured by value so each entry logs its own name after the loop variable is
        // gone.
        auto t = std::make_unique<CFloatTween>([&log, n](float) { log.push_back("set " + n); }, 0, 1, 100, 0);
        t->SetOnComplete([&log, n] { log.push_back("done " + n); });
        q.Push(std::move(t));
    }
    // Finish on a queue that was never advanced sets every final value first, then runs the
    // actions, both in push order, and leaves the queue empty.
    q.Finish();
    const std::vector<std::string> want = {"set a", "set b", "set c", "done a", "done b", "done c"};
    EXPECT_EQ(log, want);
    EXPECT_TRUE(q.Empty());
    EXPECT_TRUE(q.Advance(0));
}

TEST(TweenQueue, ActionMayDestroyTheQueueItFinishes) {
    auto q = std::make_unique<CTweenQueue>();
    int done = 0;
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<CFloatTween>([](float) {}, 0, 1, 100, 0);
        // The first action destroys the queue during its own Finish; the later resets find an
        // empty pointer, and the test still expects all three actions to run.
        t->SetOnComplete([&] {
            ++done;
            q.reset();
        });
        q->Push(std::move(t));
    }
    q->Finish();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(q, nullptr);
}

TEST(TweenQueue, StopRunsNoValuesAndNoActions) {
    TFloatProbe a, b;
    CTweenQueue q;
    q.Push(a.Make(0, 10, 100));
    q.Push(b.Make(0, 10, 100));
    ASSERT_FALSE(q.Advance(0));
    // Stop drops the whole queue: a keeps only its first value and b, never started, gets none.
    q.Stop();
    EXPECT_TRUE(q.Advance(50));
    EXPECT_EQ(a.values.size(), 1u);
    EXPECT_TRUE(b.values.empty());
    EXPECT_EQ(a.completed + b.completed, 0);
}

TEST(TweenQueue, SetterThatFinishesItsOwnQueueMidAdvance) {
    CTweenQueue q;
    std::vector<float> values;
    int done = 0;
    auto first = std::make_unique<CFloatTween>(
        [&](float v) {
            values.push_back(v);
            // The range test fires only on the midway value 5 at frame 50, not on the 10 that
            // Finish itself then sets, so Finish is not re-entered.
            if (v > 0 && v < 10) q.Finish();
        },
        0, 10, 100, 0);
    first->SetOnComplete([&] { ++done; });
    q.Push(std::move(first));
    auto second = std::make_unique<CFloatTween>([&](float v) { values.push_back(v + 100); }, 0, 5, 100, 0);
    second->SetOnComplete([&] { ++done; });
    q.Push(std::move(second));
    ASSERT_FALSE(q.Advance(0));
    EXPECT_TRUE(q.Advance(50));  // finished from inside: the tween being advanced outlives its queue entry
    EXPECT_EQ(done, 2);
    // Finish from inside the setter gives first its final 10 and second its final 5 (logged as
    // 105), and both actions run.
    const std::vector<float> want = {0, 5, 10, 105};
    EXPECT_EQ(values, want);
}

// ---- registry ----

TEST(TweenRegistry, IdsCountUpAndAreNeverReused) {
    CTweenRegistry r;
    TFloatProbe p;
    // Ids start at 1; zero-length tweens end on their second frame, so both are gone after the
    // frames at 0 and 1.
    EXPECT_EQ(r.Register(p.Make(0, 1, 0)), 1);
    EXPECT_EQ(r.Register(p.Make(0, 1, 0)), 2);
    r.UpdateAll(0);
    r.UpdateAll(1);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(r.Register(p.Make(0, 1, 0)), 3);
    // A null tween gets id 0 and uses up no id, so the next id is still 4.
    EXPECT_EQ(r.Register(nullptr), 0);
    EXPECT_EQ(r.PeekNextId(), 4);
}

TEST(TweenRegistry, RunningOutOfIdsFinishesTheTweenInsteadOfReusingOne) {
    // The registry is built so that its first id is INT_MAX - 1.
    CTweenRegistry r(INT_MAX - 1);
    TFloatProbe p;
    EXPECT_EQ(r.Register(p.Make(0, 1, 100)), INT_MAX - 1);
    // The next registration gets no id: the tween is finished at once, setting 7 and running its
    // action, and only the first tween stays registered.
    EXPECT_EQ(r.Register(p.Make(0, 7, 100)), 0);
    EXPECT_EQ(p.completed, 1);
    EXPECT_FLOAT_EQ(p.Last(), 7);
    EXPECT_EQ(r.Count(), 1u);
}

TEST(TweenRegistry, LaterRegisteredTweenWinsOnTheSameProperty) {
    CTweenRegistry r;
    float property = -1;
    const int count = 64;
    for (int i = 0; i < count; ++i)
        r.Register(std::make_unique<CFloatTween>([&property](float v) { property = v; }, i, i, 100, 0));
    for (int64_t now : {0, 50, 100}) {
        r.UpdateAll(now);
        EXPECT_FLOAT_EQ(property, count - 1) << now;
    }
}

TEST(TweenRegistry, TweenRegisteredDuringTheWalkStartsNextFrame) {
    CTweenRegistry r;
    std::vector<std::string> log;
    auto first = std::make_unique<CFloatTween>([&](float v) { log.push_back("a" + std::to_string(int(v))); },
                                               0, 1, 100, 0);
    int secondId = 0;
    first->SetOnComplete([&] {
        // Registered from a completion action after the walk, so its first Advance comes in the
        // next frame.
        secondId = r.Register(std::make_unique<CFloatTween>(
            [&](float v) { log.push_back("b" + std::to_string(int(v))); }, 5, 6, 100, 0));
    });
    r.Register(std::move(first));
    // A setter that registers during the walk goes into the second map.
    int fromSetter = 0;
    r.Register(std::make_unique<CFloatTween>(
        [&](float) {
            // The setter runs every frame, but only its first call registers, keeping a single "s"
            // tween.
            if (fromSetter == 0)
                fromSetter = r.Register(
                    std::make_unique<CFloatTween>([&](float) { log.push_back("s"); }, 0, 1, 100, 0));
        },
        0, 1, 1000, 0));
    r.UpdateAll(0);
    EXPECT_TRUE(r.Contains(fromSetter));
    // At 100 "a1" is set and the first tween ends; the "s" tween registered during the frame at 0
    // gets its first frame, while the newly registered second tween is not advanced yet.
    r.UpdateAll(100);  // first ends; its action registers the second one
    EXPECT_NE(secondId, 0);
    EXPECT_TRUE(r.Contains(secondId));
    const std::vector<std::string> before = {"a0", "a1", "s"};
    EXPECT_EQ(log, before);
    // At 101 the "s" tween and the second tween both advance, the second for the first time,
    // showing its from 5.
    r.UpdateAll(101);
    const std::vector<std::string> after = {"a0", "a1", "s", "s", "b5"};
    EXPECT_EQ(log, after);
}

TEST(TweenRegistry, CompletionActionsRunAfterTheWalkInOrder) {
    CTweenRegistry r;
    std::vector<std::string> log;
    // The setters check that the object is still alive, which holds only if every setter in the
    // frame runs before any action resets it.
    auto owner = std::make_shared<int>(7);  // stands for a layer that an action destroys
    std::weak_ptr<int> watch = owner;
    int ids[3] = {};
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<CFloatTween>(
            [&, i](float) {
                log.push_back("set" + std::to_string(i));
                // The setter still finds the object alive in the frame where an action drops it.
                EXPECT_FALSE(watch.expired()) << i;
            },
            0, 1, i == 2 ? 200 : 100, 0);
        t->SetOnComplete([&, i] {
            log.push_back("done" + std::to_string(i));
            EXPECT_FALSE(r.IsWalking());
            r.Finish(ids[i]);  // its own id, already removed
            r.Stop(ids[i]);
            // Outside the walk this Finish acts at once: action 0 sets tween 2's final value and
            // runs action 2 before action 1, which gives the set2, done2 inside the expected
            // order.
            r.Finish(ids[2]);  // a tween still registered
            owner.reset();
            // Each of the three actions registers a new tween, which all take their first frame at
            // 101.
            r.Register(std::make_unique<CFloatTween>([&](float) { log.push_back("new"); }, 0, 1, 100, 0));
        });
        ids[i] = r.Register(std::move(t));
    }
    r.UpdateAll(0);
    log.clear();
    r.UpdateAll(100);
    const std::vector<std::string> want = {"set0", "set1", "set2", "done0", "set2", "done2", "done1"};
    EXPECT_EQ(log, want);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(r.Contains(ids[0]));
    EXPECT_FALSE(r.Contains(ids[1]));
    EXPECT_TRUE(r.Contains(ids[2])) << "finished, removed at its next Advance";
    log.clear();
    r.UpdateAll(101);
    EXPECT_FALSE(r.Contains(ids[2]));
    const std::vector<std::string> next = {"new", "new", "new"};
    EXPECT_EQ(log, next);
}

TEST(TweenRegistry, StopAndFinishByIdAndUnknownIds) {
    CTweenRegistry r;
    TFloatProbe stopped, finished;
    int s = r.Register(stopped.Make(0, 10, 100));
    int f = r.Register(finished.Make(0, 10, 100));
    r.UpdateAll(0);
    // Outside a walk, Stop and Finish change the tweens but leave them registered; the next
    // UpdateAll removes both.
    r.Stop(s);
    r.Finish(f);
    EXPECT_FLOAT_EQ(finished.Last(), 10);
    EXPECT_EQ(finished.completed, 1) << "outside a walk the action runs at once";
    EXPECT_TRUE(r.Contains(s));
    EXPECT_TRUE(r.Contains(f));
    size_t stoppedCalls = stopped.values.size();
    r.UpdateAll(50);
    EXPECT_EQ(stopped.values.size(), stoppedCalls);
    EXPECT_EQ(stopped.completed, 0);
    EXPECT_EQ(r.Count(), 0u);
    // Ids that ended and were removed, never handed out, or invalid do nothing.
    for (int id : {s, f, 0, -5, 999, INT_MAX}) {
        r.Stop(id);
        r.Finish(id);
    }
    EXPECT_EQ(finished.completed, 1);
}

TEST(TweenRegistry, FinishReachesTweensRegisteredDuringTheWalk) {
    CTweenRegistry r;
    TFloatProbe late;
    int lateId = 0;
    r.Register(std::make_unique<CFloatTween>(
        [&](float) {
            if (lateId == 0) {
                // Registering and finishing from inside a setter defers both the final value and
                // the action until the walk is over.
                lateId = r.Register(late.Make(0, 3, 100));
                r.Finish(lateId);
                EXPECT_EQ(late.completed, 0) << "held back until the walk is over";
            }
        },
        0, 1, 100, 0));
    r.UpdateAll(0);
    // By the time UpdateAll returns, the deferred Finish has set 3 and run the action; the entry
    // goes away on the next frame.
    EXPECT_EQ(late.completed, 1);
    EXPECT_FLOAT_EQ(late.Last(), 3);
    r.UpdateAll(1);
    EXPECT_FALSE(r.Contains(lateId));
}

TEST(TweenRegistry, WalkFromInsideASetterDoesNothing) {
    CTweenRegistry r;
    int calls = 0;
    r.Register(std::make_unique<CFloatTween>(
        [&](float) {
            ++calls;
            // A nested UpdateAll during a walk returns without advancing anything, so the setter
            // runs only once.
            r.UpdateAll(50);
        },
        0, 1, 100, 0));
    r.UpdateAll(0);
    EXPECT_EQ(calls, 1);
}

TEST(TweenRegistry, ClearAndStopAll) {
    CTweenRegistry r;
    TFloatProbe p;
    r.Register(p.Make(0, 1, 100));
    // The middle tween's setter clears the registry during the walk.
    r.Register(std::make_unique<CFloatTween>([&](float) { r.Clear(); }, 0, 1, 100, 0));
    r.Register(p.Make(0, 1, 100));
    r.UpdateAll(0);  // the Clear inside the walk only stops; the third one ends at once
    // The first tween set its value before the Clear; the third was stopped before its turn, so it
    // set nothing, ended in that frame and was removed, leaving two entries.
    EXPECT_EQ(r.Count(), 2u);
    EXPECT_EQ(p.values.size(), 1u);
    r.UpdateAll(1);
    EXPECT_EQ(r.Count(), 0u);
    r.Register(p.Make(0, 1, 100));
    // Outside a walk, Clear removes every entry at once, and neither clearing path runs a
    // completion action.
    r.Clear();
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(p.completed, 0);
}

}  // namespace
}  // namespace solvane
