// The affine matrix of the display tree, in single precision like the pictures it places.
#include "base/Geometry.h"

namespace solvane {

// The inverse is the adjugate over the determinant: for a = 2, d = 4, b = c = 0 and tx = 6 the
// determinant is 8, giving a = 0.5, d = 0.25 and tx = (0*ty - 4*6)/8 = -3, so x = 6 maps back to
// 0.
CMatrix2D CMatrix2D::Invert(const CMatrix2D& s, bool* inverted) {
    CMatrix2D m = s;
    float det = s.a * s.d - s.b * s.c;
    // A determinant that overflowed or is NaN counts as singular too, so no infinite or NaN
    // components come out.
    if (det == 0 || !std::isfinite(det)) {
        if (inverted) *inverted = false;
        return m;
    }
    float i = 1.0f / det;
    m.a = s.d * i;
    m.b = -s.b * i;
    m.tx = (s.b * s.ty - s.d * s.tx) * i;
    m.c = -s.c * i;
    m.d = s.a * i;
    m.ty = (s.c * s.tx - s.a * s.ty) * i;
    m.Snap();
    if (inverted) *inverted = true;
    return m;
}

// The test is on absolute size, so a translation below about 1.2e-7 is cleared just like a linear
// component.
void CMatrix2D::Snap() {
    for (float* v : {&a, &b, &tx, &c, &d, &ty})
        if (std::fabs(*v) < EPSILON) *v = 0;
}

bool CMatrix2D::Differs(const CMatrix2D& o) const {
    return std::fabs(a - o.a) >= EPSILON || std::fabs(b - o.b) >= EPSILON ||
           std::fabs(tx - o.tx) >= EPSILON || std::fabs(c - o.c) >= EPSILON ||
           std::fabs(d - o.d) >= EPSILON || std::fabs(ty - o.ty) >= EPSILON;
}

bool CMatrix2D::SameLinearPart(const CMatrix2D& o) const {
    return std::fabs(a - o.a) < EPSILON && std::fabs(b - o.b) < EPSILON && std::fabs(c - o.c) < EPSILON &&
           std::fabs(d - o.d) < EPSILON;
}

// The offset is taken in the matrix's own axes: with a = 2, Translate(3, 0) adds 6 to tx.
void CMatrix2D::Translate(float u, float v) {
    tx += a * u + b * v;
    ty += c * u + d * v;
    Snap();
}

// From the identity, 90 degrees gives a cosine near -4.4e-8, which Snap turns into 0, leaving a =
// 0, b = -1, c = 1, d = 0.
void CMatrix2D::Rotate(float degrees) {
    // The angle is formed in single precision, its sine and cosine in double.
    float theta = degrees / 180.0f * 3.1415927f;
    float sn = static_cast<float>(std::sin(static_cast<double>(theta)));
    float cs = static_cast<float>(std::cos(static_cast<double>(theta)));
    float na = a * cs + b * sn;
    float nb = b * cs - a * sn;
    float nc = c * cs + d * sn;
    float nd = d * cs - c * sn;
    a = na;
    b = nb;
    c = nc;
    d = nd;
    Snap();
}

void CMatrix2D::Scale(float sx, float sy) {
    a *= sx;
    c *= sx;
    b *= sy;
    d *= sy;
    Snap();
}

std::array<TPoint<float>, 4> CMatrix2D::TransformRect(const TRect<float>& r) const {
    return {Apply(r.left, r.top), Apply(r.right, r.top), Apply(r.right, r.bottom), Apply(r.left, r.bottom)};
}

}  // namespace solvane
