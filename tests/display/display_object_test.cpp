// Rectangles, the affine matrix and the display object's transform, dirty bits and passes,
// checked against hand-computed positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "display/DisplayObject.h"

namespace solvane {
namespace {

// The snap test below puts values just under, exactly at and above this threshold to show which
// side each falls on.
constexpr float EPS = CMatrix2D::EPSILON;

// Records what the passes hand to the object, and optionally passes its world matrix and
// opacity on to one child, as a container would.
class CProbe : public CDisplayObject {
public:
    // One record per hook call, holding what the pass handed over, so tests can check the world
    // matrix, the combined opacity and the dirty bits seen at that moment.
    struct TCall {
        CMatrix2D world;
        float opacity;
        int dirty;
    };
    // Each hook appends here, so an empty vector proves the pass skipped that hook.
    std::vector<TCall> updates, draws;
    // When set, both hooks forward their world matrix and opacity to it, so a test can see whether
    // skipping the parent also skips the child.
    std::shared_ptr<CDisplayObject> child;
    // Returned as the object's size; the bounds test changes them, and a zero in either one makes
    // CollectBounds add no corners.
    float width = 0, height = 0;

    float GetWidth() const override { return width; }
    float GetHeight() const override { return height; }
    void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override {
        updates.push_back({world, opacity, dirty});
        if (child) child->Update(world, opacity);
    }
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override {
        draws.push_back({world, opacity, dirty});
        if (child) child->Draw(world, opacity);
    }
};

// The 1e-4 tolerance absorbs float rounding from sines and cosines and from the inverse; `what`
// labels which case failed.
void ExpectPoint(const TPoint<float>& p, float x, float y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-4) << what;
    EXPECT_NEAR(p.y, y, 1e-4) << what;
}

// ---- TRect ----

TEST(Rect, EdgesAreInclusive) {
    // Edges are inclusive: right = 10 + 5 - 1 = 14, bottom = 20 + 3 - 1 = 22, and the area is 5 *
    // 3 = 15.
    auto r = TRect<int>::FromSize(10, 20, 5, 3);
    EXPECT_EQ(r.GetRight(), 14);
    EXPECT_EQ(r.GetBottom(), 22);
    EXPECT_EQ(r.Area(), 15);
    EXPECT_EQ(TRect<int>::FromEdges(10, 20, 14, 22), r);
    EXPECT_TRUE(TRect<float>().IsEmpty());
    EXPECT_FALSE(TRect<int>::FromSize(0, 0, 1, 1).IsEmpty());
}

// Every case starts from left 10, top 20, 5 x 3 (right 14, bottom 22). A move keeps the size and
// shifts the opposite edge; a resize keeps the opposite edge. For example SetLeft(12, false) keeps
// right 14, so width = 14 - 12 + 1 = 3; SetBottom(30, true) keeps height 3, so top = 30 - 3 + 1 =
// 28.
TEST(Rect, EdgeSettersMoveOrResize) {
    using R = TRect<int>;
    struct TCase {
        const char* what;
        void (*apply)(R&);
        // All six fields are compared, so right and bottom must stay consistent with the size, and
        // the failure message prints every one of them.
        R expected;  // (left, top, width, height), edges follow
    };
    const std::vector<TCase> cases = {
        {"left, resize", [](R& r) { r.SetLeft(12, false); }, R::FromSize(12, 20, 3, 3)},
        {"left, move", [](R& r) { r.SetLeft(12, true); }, R::FromSize(12, 20, 5, 3)},
        {"top, resize", [](R& r) { r.SetTop(21, false); }, R::FromSize(10, 21, 5, 2)},
        {"top, move", [](R& r) { r.SetTop(0, true); }, R::FromSize(10, 0, 5, 3)},
        {"right, resize", [](R& r) { r.SetRight(19, false); }, R::FromSize(10, 20, 10, 3)},
        {"right, move", [](R& r) { r.SetRight(19, true); }, R::FromSize(15, 20, 5, 3)},
        {"bottom, resize", [](R& r) { r.SetBottom(20, false); }, R::FromSize(10, 20, 5, 1)},
        {"bottom, move", [](R& r) { r.SetBottom(30, true); }, R::FromSize(10, 28, 5, 3)},
        {"width", [](R& r) { r.SetWidth(1); }, R::FromSize(10, 20, 1, 3)},
        {"height", [](R& r) { r.SetHeight(7); }, R::FromSize(10, 20, 5, 7)},
    };
    // A fresh rectangle for each case, so no setter sees another case's result.
    for (const TCase& c : cases) {
        R r = R::FromSize(10, 20, 5, 3);
        c.apply(r);
        EXPECT_EQ(r, c.expected) << c.what << ": got " << r.left << "," << r.top << " " << r.width << "x"
                                 << r.height << " to " << r.right << "," << r.bottom;
    }
}

// a spans 0..9 on both axes. (9, 9, 5, 5) spans 9..13, so only the pixel at (9, 9) is shared. (10,
// 0, ...) starts past 9, so there is no overlap, and `out` is preset to show it is left untouched.
// The wide strip is clipped to x 0..9 and keeps y 3..4.
TEST(Rect, IntersectionOfInclusiveRectangles) {
    auto a = TRect<int>::FromSize(0, 0, 10, 10);
    TRect<int> out;
    ASSERT_TRUE(a.Intersect(TRect<int>::FromSize(9, 9, 5, 5), out));
    EXPECT_EQ(out, TRect<int>::FromSize(9, 9, 1, 1)) << "touching at one pixel";
    out = TRect<int>::FromSize(1, 2, 3, 4);
    EXPECT_FALSE(a.Intersect(TRect<int>::FromSize(10, 0, 5, 5), out));
    EXPECT_EQ(out, TRect<int>::FromSize(1, 2, 3, 4)) << "left alone without overlap";
    ASSERT_TRUE(a.Intersect(TRect<int>::FromSize(-5, 3, 100, 2), out));
    EXPECT_EQ(out, TRect<int>::FromSize(0, 3, 10, 2));
}

// ---- CMatrix2D ----

TEST(Matrix, SnapDiffersAndSameLinearPartUseTheSingleEpsilon) {
    // Arguments are a, b, tx, c, d, ty. Snap zeroes every component whose magnitude is below EPS:
    // 1e-7, -1e-8 and EPS * 0.99 all go to 0. -EPS is not below the threshold, so it stays, and 1
    // and 5 are kept.
    CMatrix2D m(1, 1e-7f, -1e-8f, -EPS, EPS * 0.99f, 5);
    m.Snap();
    EXPECT_EQ(m.a, 1);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.c, -EPS) << "exactly epsilon stays";
    EXPECT_EQ(m.d, 0);
    EXPECT_EQ(m.ty, 5);

    // Differs compares all six components within EPS: `near` is off by EPS / 2 and counts as
    // equal, `far` is off by 2 * EPS in d. SameLinearPart looks only at a, b, c, d, so a pure
    // translation still matches.
    CMatrix2D id;
    CMatrix2D near(1, EPS / 2, 0, 0, 1, EPS / 2);
    CMatrix2D far(1, 0, 0, 0, 1 + 2 * EPS, 0);
    CMatrix2D moved(1, 0, 3, 0, 1, -2);
    EXPECT_FALSE(id.Differs(near));
    EXPECT_TRUE(id.Differs(far));
    EXPECT_TRUE(id.Differs(moved));
    EXPECT_TRUE(id.SameLinearPart(moved)) << "translation is ignored";
    EXPECT_TRUE(id.SameLinearPart(near));
    EXPECT_FALSE(id.SameLinearPart(far));
}

TEST(Matrix, TransformRectGivesCornersClockwiseFromTopLeft) {
    // x' = 2x + 10 and y' = 3y + 20. The corners use the inclusive right 4 and bottom 2: (1, 1)
    // goes to (12, 23), (4, 1) to (18, 23), (4, 2) to (18, 26), and (1, 2) to (12, 26).
    CMatrix2D m(2, 0, 10, 0, 3, 20);
    auto corners = m.TransformRect(TRect<float>::FromSize(1, 1, 4, 2));  // right 4, bottom 2
    ExpectPoint(corners[0], 12, 23, "left top");
    ExpectPoint(corners[1], 18, 23, "right top");
    ExpectPoint(corners[2], 18, 26, "right bottom");
    ExpectPoint(corners[3], 12, 26, "left bottom");
}

TEST(Matrix, InvertUndoesTheMatrix) {
    const std::vector<CMatrix2D> cases = {
        CMatrix2D(),
        CMatrix2D(2, 0, 100, 0, 4, 50),
        CMatrix2D(0, -1, 7, 1, 0, -3),  // a quarter turn
        CMatrix2D(1.5f, 0.5f, -20, -0.25f, 0.75f, 9),
    };
    for (const CMatrix2D& m : cases) {
        // The flag starts false, so only Invert itself can make it true.
        bool inverted = false;
        CMatrix2D inv = CMatrix2D::Invert(m, &inverted);
        EXPECT_TRUE(inverted);
        for (auto [x, y] : {std::pair{0.f, 0.f}, std::pair{3.f, -7.f}, std::pair{-12.5f, 40.f}}) {
            TPoint<float> p = m.Apply(x, y);
            ExpectPoint(inv.Apply(p.x, p.y), x, y, "round trip");
        }
    }
}

TEST(Matrix, InvertOfASingularMatrixReportsItAndKeepsTheCopy) {
    // x scale 0 (and other singular or broken matrices) have no inverse.
    const std::vector<CMatrix2D> cases = {
        CMatrix2D(0, 0, 10, 0, 1, 20), CMatrix2D(1, 2, 0, 2, 4, 0),        CMatrix2D(0, 0, 0, 0, 0, 0),
        CMatrix2D(NAN, 0, 0, 0, 1, 0), CMatrix2D(INFINITY, 0, 0, 0, 1, 0),
    };
    for (const CMatrix2D& m : cases) {
        // The flag starts true, so Invert must actively clear it on failure.
        bool inverted = true;
        CMatrix2D inv = CMatrix2D::Invert(m, &inverted);
        EXPECT_FALSE(inverted) << m.a << " " << m.b << " " << m.c << " " << m.d;
        // A byte compare is used because NaN never equals itself, so operator== could not confirm
        // that the NaN matrix came back unchanged.
        EXPECT_EQ(std::memcmp(&inv, &m, sizeof m), 0) << "the copy is unchanged";
    }
    (void)CMatrix2D::Invert(CMatrix2D(0, 0, 0, 0, 0, 0));  // the flag is optional
}

// ---- local transform ----

TEST(DisplayObject, LocalTransformMapsPointsWhereHandComputationPutsThem) {
    struct TCase {
        const char* what;
        float left, top, ax, ay, sx, sy, rotate;
        bool rx, ry;
        float px, py;  // a point in the object
        float wx, wy;  // where it lands
    };
    // The anchor only centres rotation, scale and mirroring; it does not shift the object. In
    // "translation only" the point (3, 4) lands at left + 3 and top + 4 whatever the anchor. When
    // mirroring about anchor x 8, x = 0 becomes 2 * 8 - 0 = 16.
    const std::vector<TCase> cases = {
        {"origin at left, top", 100, 50, 0, 0, 1, 1, 0, false, false, 0, 0, 100, 50},
        {"translation only", 100, 50, 7, 9, 1, 1, 0, false, false, 3, 4, 103, 54},
        // Clockwise on a y-down screen: +x turns into +y. The anchor stays put.
        {"quarter turn, anchor", 100, 50, 10, 0, 1, 1, 90, false, false, 10, 0, 110, 50},
        {"quarter turn, point", 100, 50, 10, 0, 1, 1, 90, false, false, 20, 0, 110, 60},
        {"quarter turn, y axis", 0, 0, 0, 0, 1, 1, 90, false, false, 0, 10, -10, 0},
        {"half turn about centre", 0, 0, 5, 5, 1, 1, 180, false, false, 0, 0, 10, 10},
        {"minus quarter turn", 0, 0, 0, 0, 1, 1, -90, false, false, 10, 0, 0, -10},
        // (6, 7) is (1, 2) from the anchor, scaled to (2, 6).
        {"scale about anchor", 0, 0, 5, 5, 2, 3, 0, false, false, 6, 7, 7, 11},
        {"scale then turn", 0, 0, 0, 0, 2, 1, 90, false, false, 1, 0, 0, 2},
        {"mirror x about anchor", 0, 0, 8, 0, 1, 1, 0, true, false, 0, 3, 16, 3},
        {"mirror y about anchor", 0, 0, 0, 4, 1, 1, 0, false, true, 2, 0, 2, 8},
        {"mirror both", 10, 10, 1, 1, 1, 1, 0, true, true, 0, 0, 12, 12},
        {"mirror x then turn", 0, 0, 0, 0, 1, 1, 90, true, false, 1, 0, 0, -1},
    };
    // Each case sets all nine properties on a fresh object, so defaults never leak between cases.
    for (const TCase& c : cases) {
        CDisplayObject o;
        o.SetLeft(c.left);
        o.SetTop(c.top);
        o.SetAnchorX(c.ax);
        o.SetAnchorY(c.ay);
        o.SetXScale(c.sx);
        o.SetYScale(c.sy);
        o.SetRotate(c.rotate);
        o.SetReverseX(c.rx);
        o.SetReverseY(c.ry);
        // Starting from identity, ApplyLocalTransform leaves exactly the object's own local
        // matrix.
        CMatrix2D m;
        o.ApplyLocalTransform(m);
        ExpectPoint(m.Apply(c.px, c.py), c.wx, c.wy, c.what);
        // The pass gives the same matrix under an identity parent, and under a parent the product.
        o.Update(CMatrix2D(), 1);
        ExpectPoint(o.GetWorldMatrix().Apply(c.px, c.py), c.wx, c.wy, std::string(c.what) + " (pass)");
        // This parent maps x to 2x + 1 and y to 2y - 1. The expected point is the local result
        // pushed through it, which shows the world matrix applies the local transform first and
        // the parent second.
        o.Update(CMatrix2D(2, 0, 1, 0, 2, -1), 1);
        ExpectPoint(o.GetWorldMatrix().Apply(c.px, c.py), 2 * c.wx + 1, 2 * c.wy - 1,
                    std::string(c.what) + " (parent)");
    }
}

// Float cosine of a quarter turn is not exactly zero. This test demands exact zeros in a and d and
// exactly 1 for |b| at 90, 270 and -90 degrees.
TEST(DisplayObject, QuarterTurnComponentsComeOutExactlyZero) {
    for (float angle : {90.f, 270.f, -90.f}) {
        CDisplayObject o;
        o.SetRotate(angle);
        CMatrix2D m;
        o.ApplyLocalTransform(m);
        EXPECT_EQ(m.a, 0) << angle;
        EXPECT_EQ(m.d, 0) << angle;
        EXPECT_EQ(std::fabs(m.b), 1) << angle;
    }
}

// The world matrix is x' = 2x + 100 and y' = 2y + 50. Pixel (101, 51) is sampled at its centre
// (101.5, 51.5), which maps back to (1.5 / 2, 1.5 / 2) = (0.75, 0.75). Pixel (99, 50) maps back to
// (-0.5 / 2, 0.5 / 2) = (-0.25, 0.25).
TEST(DisplayObject, PointerMapsThroughTheInverseAtThePixelCentre) {
    CDisplayObject o;
    o.SetLeft(100);
    o.SetTop(50);
    o.SetXScale(2);
    o.SetYScale(2);
    o.Update(CMatrix2D(), 1);
    bool inverted = false;
    CMatrix2D inv = CMatrix2D::Invert(o.GetWorldMatrix(), &inverted);
    ASSERT_TRUE(inverted);
    ExpectPoint(inv.Apply(101 + 0.5f, 51 + 0.5f), 0.75f, 0.75f, "second screen pixel");
    ExpectPoint(inv.Apply(99 + 0.5f, 50 + 0.5f), -0.25f, 0.25f, "left of the object");
}

// ---- setters and dirty bits ----

TEST(DisplayObject, RotateIsReducedTowardZero) {
    // The remainder keeps the input's sign: 725 becomes 5 and -370 becomes -10. -90 stays -90 and
    // is not wrapped to 270. Whole turns become 0, and 359.5 is kept.
    const std::vector<std::pair<float, float>> cases = {
        {360, 0}, {359.5f, 359.5f}, {-90, -90}, {725, 5}, {-370, -10}, {720, 0}, {-360, 0}, {0, 0},
    };
    for (auto [in, stored] : cases) {
        CDisplayObject o;
        o.SetRotate(in);
        EXPECT_FLOAT_EQ(o.GetRotate(), stored) << in;
    }
    CDisplayObject o;
    // After a NaN, the next finite angle must still be stored as given.
    o.SetRotate(NAN);  // not finite: no reduction to poison, and nothing crashes
    o.SetRotate(10);
    EXPECT_FLOAT_EQ(o.GetRotate(), 10);
}

// Translation setters (left, top, anchors) mark only the matrix. Scale, rotation and mirroring
// also mark appearance. Rotating to 360 reduces to the current 0, so nothing changes. Add mode,
// alpha and visibility mark nothing.
TEST(DisplayObject, SettersMarkTheirDirtyBitsOnlyOnChange) {
    using D = IDisplayObject;
    struct TCase {
        const char* what;
        void (*apply)(CDisplayObject&);
        int bits;
    };
    const std::vector<TCase> cases = {
        {"left", [](CDisplayObject& o) { o.SetLeft(3); }, D::DIRTY_MATRIX},
        {"top", [](CDisplayObject& o) { o.SetTop(3); }, D::DIRTY_MATRIX},
        {"anchor x", [](CDisplayObject& o) { o.SetAnchorX(3); }, D::DIRTY_MATRIX},
        {"anchor y", [](CDisplayObject& o) { o.SetAnchorY(3); }, D::DIRTY_MATRIX},
        {"x scale", [](CDisplayObject& o) { o.SetXScale(2); }, D::DIRTY_MATRIX | D::DIRTY_APPEARANCE},
        {"y scale", [](CDisplayObject& o) { o.SetYScale(2); }, D::DIRTY_MATRIX | D::DIRTY_APPEARANCE},
        {"rotate", [](CDisplayObject& o) { o.SetRotate(45); }, D::DIRTY_MATRIX | D::DIRTY_APPEARANCE},
        {"rotate 360 is 0", [](CDisplayObject& o) { o.SetRotate(360); }, 0},
        {"reverse x", [](CDisplayObject& o) { o.SetReverseX(true); }, D::DIRTY_MATRIX | D::DIRTY_APPEARANCE},
        {"reverse y", [](CDisplayObject& o) { o.SetReverseY(true); }, D::DIRTY_MATRIX | D::DIRTY_APPEARANCE},
        {"clip", [](CDisplayObject& o) { o.SetClip(TRect<float>::FromSize(0, 0, 4, 4)); },
         D::DIRTY_APPEARANCE},
        {"colour key mode", [](CDisplayObject& o) { o.SetLayerMode(D::MODE_COLORKEY); }, D::DIRTY_COLORKEY},
        {"add mode", [](CDisplayObject& o) { o.SetLayerMode(D::MODE_ADD); }, 0},
        {"alpha", [](CDisplayObject& o) { o.SetAlpha(0.5f); }, 0},
        {"visible", [](CDisplayObject& o) { o.SetVisible(false); }, 0},
    };
    for (const TCase& c : cases) {
        CDisplayObject o;
        // A new object starts with matrix and appearance dirty, which equals 3 in the Clone test
        // below.
        EXPECT_EQ(o.GetDirty(), D::DIRTY_MATRIX | D::DIRTY_APPEARANCE) << "a new object";
        // Mask 7 has to cover the colour-key bit as well, since the colour-key case expects 0
        // after it is set a second time.
        o.ClearDirty(7);
        c.apply(o);
        EXPECT_EQ(o.GetDirty(), c.bits) << c.what;
        o.ClearDirty(7);
        c.apply(o);
        EXPECT_EQ(o.GetDirty(), 0) << c.what << " set twice";
    }
    // A clip that differs in one field only is a change; all six fields are taken.
    CDisplayObject o;
    // Only `bottom` is edited, bypassing the setters, so the rectangle's fields no longer agree;
    // the change must still be detected, and the stored clip must equal the one passed.
    auto clip = TRect<float>::FromSize(1, 2, 3, 4);
    o.SetClip(clip);
    o.ClearDirty(7);
    clip.bottom = 99;
    o.SetClip(clip);
    EXPECT_EQ(o.GetDirty(), IDisplayObject::DIRTY_APPEARANCE);
    EXPECT_EQ(o.GetClip(), clip);
}

// ---- passes ----

TEST(DisplayObject, FirstPassComputesTheMatrixAndDrawClearsTheAppearanceBit) {
    // Alpha 0.5 times the parent opacity 0.5 gives 0.25. The hook already sees the matrix bit
    // cleared, because the matrix is computed before OnUpdate. Only Draw clears the appearance
    // bit.
    CProbe o;
    o.SetLeft(5);
    o.SetAlpha(0.5f);
    o.Update(CMatrix2D(), 0.5f);
    ASSERT_EQ(o.updates.size(), 1u);
    EXPECT_EQ(o.updates[0].dirty, IDisplayObject::DIRTY_APPEARANCE);
    EXPECT_FLOAT_EQ(o.updates[0].opacity, 0.25f);
    EXPECT_FLOAT_EQ(o.updates[0].world.tx, 5);
    EXPECT_TRUE(o.draws.empty()) << "the update pass never draws";
    o.Draw(CMatrix2D(), 0.5f);
    ASSERT_EQ(o.draws.size(), 1u);
    EXPECT_EQ(o.draws[0].dirty, IDisplayObject::DIRTY_APPEARANCE);
    EXPECT_EQ(o.GetDirty(), 0);
}

// A zero or negative scale on either axis skips both hooks, and the child's, and leaves the matrix
// bit set.
TEST(DisplayObject, ZeroOrNegativeScaleSkipsTheObjectAndItsChildren) {
    for (auto [sx, sy] :
         {std::pair{0.f, 1.f}, std::pair{1.f, 0.f}, std::pair{-1.f, 1.f}, std::pair{1.f, -2.f}}) {
        CProbe parent;
        auto child = std::make_shared<CProbe>();
        parent.child = child;
        parent.SetXScale(sx);
        parent.SetYScale(sy);
        parent.SetLeft(10);
        parent.Update(CMatrix2D(), 1);
        parent.Draw(CMatrix2D(), 1);
        EXPECT_TRUE(parent.updates.empty() && parent.draws.empty()) << sx << "," << sy;
        EXPECT_TRUE(child->updates.empty() && child->draws.empty()) << sx << "," << sy;
        EXPECT_TRUE(parent.GetDirty() & IDisplayObject::DIRTY_MATRIX) << "not even the matrix is computed";
    }
}

// Hidden, the world matrix is still computed (tx = 5 + 30 = 35) and its bit cleared. The
// appearance bit stays set because OnDraw never ran.
TEST(DisplayObject, InvisibleObjectKeepsItsMatrixButRunsNoHooks) {
    CProbe o;
    o.SetVisible(false);
    o.SetLeft(30);
    o.Update(CMatrix2D(1, 0, 5, 0, 1, 0), 1);
    o.Draw(CMatrix2D(1, 0, 5, 0, 1, 0), 1);
    EXPECT_TRUE(o.updates.empty());
    EXPECT_TRUE(o.draws.empty());
    EXPECT_FLOAT_EQ(o.GetWorldMatrix().tx, 35);
    EXPECT_EQ(o.GetDirty() & IDisplayObject::DIRTY_MATRIX, 0);
    EXPECT_TRUE(o.GetDirty() & IDisplayObject::DIRTY_APPEARANCE) << "nothing was drawn";
}

// Opacity 1e-4 times alpha 1e-4 is 1e-8, below epsilon, so Draw skips the object and it stays
// dirty. The update pass still runs. At parent opacity 1 the product is 1e-4, which is drawn.
TEST(DisplayObject, NearlyTransparentObjectIsNotDrawnAndStaysDirty) {
    CProbe o;
    o.SetAlpha(1e-4f);
    o.Draw(CMatrix2D(), 1e-4f);  // 1e-8 < epsilon
    EXPECT_TRUE(o.draws.empty());
    EXPECT_TRUE(o.GetDirty() & IDisplayObject::DIRTY_APPEARANCE);
    o.Update(CMatrix2D(), 1e-4f);
    EXPECT_EQ(o.updates.size(), 1u) << "the update pass still runs";
    o.Draw(CMatrix2D(), 1.0f);  // 1e-4 is drawn
    EXPECT_EQ(o.draws.size(), 1u);
    EXPECT_EQ(o.GetDirty() & IDisplayObject::DIRTY_APPEARANCE, 0);
}

// The first Draw clears the child's bits. A later parent that only translates keeps the linear
// part, so the child sees no appearance bit; scaling or turning sets it.
TEST(DisplayObject, ParentMovesSetOnlyTheMatrixBitScalesAndTurnsBoth) {
    struct TCase {
        const char* what;
        CMatrix2D parent;
        bool appearance;
    };
    const std::vector<TCase> cases = {
        {"same parent", CMatrix2D(), false},
        {"parent moved", CMatrix2D(1, 0, 40, 0, 1, -3), false},
        {"parent scaled", CMatrix2D(2, 0, 0, 0, 2, 0), true},
        {"parent turned", CMatrix2D(0, -1, 0, 1, 0, 0), true},
    };
    for (const TCase& c : cases) {
        CProbe parent;
        auto child = std::make_shared<CProbe>();
        child->SetLeft(1);
        parent.child = child;
        parent.Draw(CMatrix2D(), 1);  // first frame: everything computed and drawn
        ASSERT_EQ(child->GetDirty(), 0);
        parent.Update(c.parent, 1);
        ASSERT_EQ(child->updates.size(), 1u);
        EXPECT_EQ((child->updates[0].dirty & IDisplayObject::DIRTY_APPEARANCE) != 0, c.appearance) << c.what;
        // The child's world matrix follows the new parent within the same pass.
        TPoint<float> origin = child->GetWorldMatrix().Apply(0, 0);
        // The child's left is 1, so its origin must land where the new parent maps (1, 0).
        TPoint<float> want = c.parent.Apply(1, 0);
        ExpectPoint(origin, want.x, want.y, c.what);
    }
}

// Corners are appended and never cleared. They use inclusive edges: 10 + 4 - 1 = 13 and 20 + 2 - 1
// = 21. With the flag true the object's own left/top is skipped, so the first corner lands at (0 +
// 100, 0). A zero height adds nothing.
TEST(DisplayObject, CollectBoundsAppendsTransformedCorners) {
    CProbe o;
    o.SetLeft(10);
    o.SetTop(20);
    std::vector<TPoint<float>> points;
    o.CollectBounds(points, CMatrix2D(), false);
    EXPECT_TRUE(points.empty()) << "no size, no corners";
    o.width = 4;
    o.height = 2;
    o.CollectBounds(points, CMatrix2D(), false);
    ASSERT_EQ(points.size(), 4u);
    ExpectPoint(points[0], 10, 20, "left top");
    ExpectPoint(points[1], 13, 20, "right top");
    ExpectPoint(points[2], 13, 21, "right bottom");
    ExpectPoint(points[3], 10, 21, "left bottom");
    o.CollectBounds(points, CMatrix2D(1, 0, 100, 0, 1, 0), true);  // already local: no own offset
    ASSERT_EQ(points.size(), 8u);
    ExpectPoint(points[4], 100, 0, "already local");
    o.height = 0;
    o.CollectBounds(points, CMatrix2D(), false);
    EXPECT_EQ(points.size(), 8u);
}

// Clone(true) carries the set properties across. Clone(false) gives defaults: position 0, alpha
// and scale 1, visible, and both dirty bits set (3).
TEST(DisplayObject, CloneCopiesStateOnlyWhenAsked) {
    CDisplayObject o;
    o.SetLeft(3);
    o.SetRotate(30);
    o.SetAlpha(0.25f);
    o.SetReverseY(true);
    o.SetLayerMode(IDisplayObject::MODE_SCREEN);
    std::unique_ptr<IDisplayObject> copy(o.Clone(true));
    std::unique_ptr<IDisplayObject> fresh(o.Clone(false));
    EXPECT_FLOAT_EQ(copy->GetLeft(), 3);
    EXPECT_FLOAT_EQ(copy->GetRotate(), 30);
    EXPECT_FLOAT_EQ(copy->GetAlpha(), 0.25f);
    EXPECT_TRUE(copy->GetReverseY());
    EXPECT_EQ(copy->GetLayerMode(), IDisplayObject::MODE_SCREEN);
    EXPECT_FLOAT_EQ(fresh->GetLeft(), 0);
    EXPECT_FLOAT_EQ(fresh->GetAlpha(), 1);
    EXPECT_FLOAT_EQ(fresh->GetXScale(), 1);
    EXPECT_TRUE(fresh->GetVisible());
    EXPECT_EQ(fresh->GetDirty(), 3);
}

}  // namespace
}  // namespace solvane
