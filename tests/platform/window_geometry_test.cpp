// The window sizing rules: fitting into a small desktop, and the fixed aspect ratio while resizing.
#include <gtest/gtest.h>

#include <climits>

#include "platform/WindowGeometry.h"

namespace solvane {
namespace {

TEST(WindowGeometry, FitsALargeWindowKeepingItsRatio) {
    struct TCase {
        int w, h, frameW, frameH, deskW, deskH;
        TWindowBox want;
    };
    const TCase cases[] = {
        // 16:9 into a 1366x768 desktop: the height fills it, the width follows and rounds.
        {1920, 1080, 0, 0, 1366, 768, {0, 0, 1365, 768}},
        // With a frame the area shrinks by the frame first.
        {1920, 1080, 16, 39, 1366, 768, {27, 0, 1296, 729}},
        // A tall window on a wide desktop: the width fills it.
        {1000, 4000, 0, 0, 1920, 1080, {825, 0, 270, 1080}},
        // A wide window: the height follows the width, centred down the desktop.
        {4000, 1000, 0, 0, 1920, 1080, {0, 300, 1920, 480}},
        // It fits: centred as it is.
        {800, 600, 0, 0, 1920, 1080, {560, 240, 800, 600}},
        // Nonsense sizes give an empty box instead of a division by zero.
        {0, 600, 0, 0, 1920, 1080, {0, 0, 0, 0}},
        {800, 600, 2000, 0, 1920, 1080, {0, 0, 0, 0}},
        // The largest sizes a game can ask for: no int overflows on the way.
        {INT_MAX, 600, 40, 40, 1920, 1080, {0, 520, 1880, 1}},
        {600, INT_MAX, 40, 40, 1920, 1080, {940, 0, 1, 1040}},
        {INT_MAX, INT_MAX, INT_MAX, 0, 1920, 1080, {0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " frame " << c.frameW << "x" << c.frameH
                                        << " on " << c.deskW << "x" << c.deskH);
        const TWindowBox got = FitToDesktop(c.w, c.h, c.frameW, c.frameH, c.deskW, c.deskH);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

TEST(WindowGeometry, AZeroSideTakesTheDesktopLessTheFrame) {
    struct TCase {
        int w, h, frameW, frameH, deskW, deskH;
        int wantW, wantH;
    };
    const TCase cases[] = {
        // A zero size fills the desktop.
        {0, 0, 0, 32, 1024, 768, 1024, 736},
        {0, 0, 16, 39, 1920, 1080, 1904, 1041},
        // One side chosen by the desktop, the other kept.
        {0, 600, 0, 32, 1024, 768, 1024, 600},
        {800, 0, 0, 32, 1024, 768, 800, 736},
        // A size of its own is left alone, even one larger than the desktop (fitted later).
        {1600, 1200, 0, 32, 1024, 768, 1600, 1200},
        // No desktop, or a frame that takes it all: nothing to take, the side stays 0.
        {0, 0, 0, 32, 0, 0, 0, 0},
        {0, 0, 0, 800, 1024, 768, 1024, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " frame " << c.frameW << "x" << c.frameH
                                        << " on " << c.deskW << "x" << c.deskH);
        int w = c.w, h = c.h;
        ClientSizeOnDesktop(w, h, c.frameW, c.frameH, c.deskW, c.deskH);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

TEST(WindowGeometry, ResizingKeepsTheAspectRatio) {
    struct TCase {
        int oldW, oldH, newW, newH, wantW, wantH;
    };
    const TCase cases[] = {
        {800, 600, 1000, 600, 1000, 750},  // the right border dragged
        {800, 600, 800, 450, 600, 450},    // only the bottom border: the width follows
        {800, 600, 1000, 900, 1000, 750},  // a corner: the width leads
        {800, 600, 1, 600, 1, 1},          // never below one pixel
    };
    for (const TCase& c : cases) {
        int w = c.newW, h = c.newH;
        KeepAspect(c.oldW, c.oldH, 800.0f / 600.0f, w, h);
        EXPECT_EQ(w, c.wantW) << c.newW << "x" << c.newH;
        EXPECT_EQ(h, c.wantH) << c.newW << "x" << c.newH;
    }
}

}  // namespace
}  // namespace solvane
