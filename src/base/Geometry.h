// Points, rectangles with inclusive right and bottom edges, and the 2-D affine matrix that places
// every display object.
#pragma once

#include <array>
#include <cmath>

namespace solvane {

template <typename T>
class TPoint {
public:
    T x = 0;
    T y = 0;

    TPoint() = default;
    TPoint(T px, T py) : x(px), y(py) {}
    T GetX() const { return x; }
    T GetY() const { return y; }
    void SetX(T v) { x = v; }
    void SetY(T v) { y = v; }
    bool operator==(const TPoint&) const = default;
};

// right = left + width - 1 and bottom = top + height - 1; all six zero is the empty rectangle.
template <typename T>
class TRect {
public:
    T left = 0;
    T top = 0;
    T width = 0;
    T height = 0;
    T right = 0;
    T bottom = 0;

    TRect() = default;
    // From the left-top corner and the size.
    static TRect FromSize(T l, T t, T w, T h) {
        TRect r;
        r.left = l;
        r.top = t;
        r.width = w;
        r.height = h;
        r.right = l + w - 1;
        r.bottom = t + h - 1;
        return r;
    }
    // From the two inclusive corners.
    static TRect FromEdges(T l, T t, T rgt, T btm) { return FromSize(l, t, rgt - l + 1, btm - t + 1); }

    T GetLeft() const { return left; }
    T GetTop() const { return top; }
    T GetWidth() const { return width; }
    T GetHeight() const { return height; }
    T GetRight() const { return right; }
    T GetBottom() const { return bottom; }
    T Area() const { return width * height; }
    bool IsEmpty() const {
        return left == 0 && top == 0 && width == 0 && height == 0 && right == 0 && bottom == 0;
    }

    // With keepSize the rectangle moves; without it the opposite edge stays and the size changes.
    void SetLeft(T v, bool keepSize) {
        if (keepSize) {
            left = v;
            right = left + width - 1;
        } else {
            left = v;
            width = right - left + 1;
        }
    }
    void SetTop(T v, bool keepSize) {
        if (keepSize) {
            top = v;
            bottom = top + height - 1;
        } else {
            top = v;
            height = bottom - top + 1;
        }
    }
    void SetRight(T v, bool keepSize) {
        if (keepSize) {
            right = v;
            left = right - width + 1;
        } else {
            right = v;
            width = right - left + 1;
        }
    }
    void SetBottom(T v, bool keepSize) {
        if (keepSize) {
            bottom = v;
            top = bottom - height + 1;
        } else {
            bottom = v;
            height = bottom - top + 1;
        }
    }
    void SetWidth(T v) {
        width = v;
        right = left + width - 1;
    }
    void SetHeight(T v) {
        height = v;
        bottom = top + height - 1;
    }

    // The overlap of two rectangles (inclusive edges); false when they do not overlap, and then
    // `out` is left alone. Only meaningful for integer rectangles.
    bool Intersect(const TRect& other, TRect& out) const {
        T l = left > other.left ? left : other.left;
        T t = top > other.top ? top : other.top;
        T r = right < other.right ? right : other.right;
        T b = bottom < other.bottom ? bottom : other.bottom;
        if (r < l || b < t) return false;
        out = FromEdges(l, t, r, b);
        return true;
    }
    bool operator==(const TRect&) const = default;
};

// Maps (x, y) to (a*x + b*y + tx, c*x + d*y + ty).
class CMatrix2D {
public:
    static constexpr float EPSILON = 1.1920929e-7f;

    float a = 1, b = 0, tx = 0;
    float c = 0, d = 1, ty = 0;

    CMatrix2D() = default;
    CMatrix2D(float pa, float pb, float ptx, float pc, float pd, float pty)
        : a(pa), b(pb), tx(ptx), c(pc), d(pd), ty(pty) {}

    // The inverse of `source`. A singular matrix has none: `inverted` then tells false and the
    // matrix holds a copy of the source, which callers must not use as an inverse.
    static CMatrix2D Invert(const CMatrix2D& source, bool* inverted = nullptr);

    // Components below the single-precision epsilon become exactly 0.
    void Snap();
    bool Differs(const CMatrix2D& other) const;
    bool SameLinearPart(const CMatrix2D& other) const;
    bool IsIdentityLinear() const { return a == 1 && b == 0 && c == 0 && d == 1; }

    // Right-multiplications, each followed by Snap.
    void Translate(float u, float v);
    void Rotate(float degrees);
    void Scale(float sx, float sy);

    TPoint<float> Apply(float x, float y) const { return {a * x + b * y + tx, c * x + d * y + ty}; }
    // Corners in the order (left, top), (right, top), (right, bottom), (left, bottom).
    std::array<TPoint<float>, 4> TransformRect(const TRect<float>& r) const;
};

}  // namespace solvane
