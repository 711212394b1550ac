// Transform properties, dirty bits and the update and draw passes shared by every display object.
#include "display/DisplayObject.h"

#include <cmath>

namespace solvane {

// Keeps each object's transform, opacity and visibility, builds its world matrix and runs the
// per-frame update and draw passes. Each setter returns early on an unchanged value and otherwise
// sets dirty bits: position and anchor set DIRTY_MATRIX, while scale, rotation and mirroring also
// set DIRTY_APPEARANCE. Update and Draw both go through Traverse, which stores a changed parent
// matrix and rebuilds the world matrix with ApplyLocalTransform. Traverse then passes that matrix,
// the combined opacity and the dirty bits to the OnUpdate or OnDraw hook of a derived class.
IDisplayObject* CDisplayObject::Clone(bool copyState) const {
    return copyState ? new CDisplayObject(*this) : new CDisplayObject();
}

void CDisplayObject::SetLeft(float v) {
    if (v == m_left) return;
    m_left = v;
    m_dirty |= DIRTY_MATRIX;
}

void CDisplayObject::SetTop(float v) {
    if (v == m_top) return;
    m_top = v;
    m_dirty |= DIRTY_MATRIX;
}

void CDisplayObject::SetAnchorX(float v) {
    if (v == m_anchorX) return;
    m_anchorX = v;
    m_dirty |= DIRTY_MATRIX;
}

void CDisplayObject::SetAnchorY(float v) {
    if (v == m_anchorY) return;
    m_anchorY = v;
    m_dirty |= DIRTY_MATRIX;
}

void CDisplayObject::SetXScale(float v) {
    if (v == m_xScale) return;
    m_xScale = v;
    m_dirty |= DIRTY_MATRIX | DIRTY_APPEARANCE;
}

void CDisplayObject::SetYScale(float v) {
    if (v == m_yScale) return;
    m_yScale = v;
    m_dirty |= DIRTY_MATRIX | DIRTY_APPEARANCE;
}

void CDisplayObject::SetRotate(float v) {
    // 725 becomes 5 and -370 becomes -10: the remainder keeps the sign of the angle.
    if (std::isfinite(v)) v = v - std::trunc(v / 360.0f) * 360.0f;
    if (v == m_rotate) return;
    m_rotate = v;
    m_dirty |= DIRTY_MATRIX | DIRTY_APPEARANCE;
}

void CDisplayObject::SetReverseX(bool v) {
    if (v == m_reverseX) return;
    m_reverseX = v;
    m_dirty |= DIRTY_MATRIX | DIRTY_APPEARANCE;
}

void CDisplayObject::SetReverseY(bool v) {
    if (v == m_reverseY) return;
    m_reverseY = v;
    m_dirty |= DIRTY_MATRIX | DIRTY_APPEARANCE;
}

void CDisplayObject::SetClip(const TRect<float>& v) {
    if (v == m_clip) return;
    m_clip = v;
    m_dirty |= DIRTY_APPEARANCE;
}

void CDisplayObject::SetLayerMode(int v) {
    if (v == m_layerMode) return;
    m_layerMode = v;
    // Only a switch into colour-key mode sets a bit; a change to any other mode sets none.
    if (v == MODE_COLORKEY) m_dirty |= DIRTY_COLORKEY;
}

void CDisplayObject::ApplyLocalTransform(CMatrix2D& m) const {
    m.Translate(m_left, m_top);
    // The anchor shift comes before rotation, scaling and mirroring and is undone after them, so
    // all three pivot about the anchor.
    m.Translate(m_anchorX, m_anchorY);
    m.Rotate(m_rotate);
    m.Scale(m_xScale, m_yScale);
    if (m_reverseX) {
        m.a = -m.a;
        m.c = -m.c;
        m.Snap();
    }
    if (m_reverseY) {
        m.b = -m.b;
        m.d = -m.d;
        m.Snap();
    }
    m.Translate(-m_anchorX, -m_anchorY);
}

void CDisplayObject::RecomputeWorldMatrix() {
    m_world = m_parent;
    ApplyLocalTransform(m_world);
    m_dirty &= ~DIRTY_MATRIX;
}

void CDisplayObject::Traverse(const CMatrix2D& parent, float parentOpacity, bool drawing) {
    // A scale of zero or less skips the object entirely: no matrix refresh and no hook.
    if (m_xScale <= 0 || m_yScale <= 0) return;
    if (parent.Differs(m_parent)) {
        // A parent change that keeps the same linear part leaves cached renderings valid; a new
        // linear part (such as a scale or rotation) forces a rebuild.
        if (!parent.SameLinearPart(m_parent)) m_dirty |= DIRTY_APPEARANCE;
        m_parent = parent;
        m_dirty |= DIRTY_MATRIX;
    }
    if (m_dirty & DIRTY_MATRIX) RecomputeWorldMatrix();
    // The world matrix is refreshed even while the object is hidden, so it is current when the
    // object is shown again.
    if (!m_visible) return;
    float opacity = m_alpha * parentOpacity;
    if (!drawing) {
        OnUpdate(m_world, opacity, m_dirty);
        return;
    }
    // When the object is too transparent to draw, the appearance bit stays set, so the first real
    // draw rebuilds the cache.
    if (opacity >= MIN_OPACITY) {
        OnDraw(m_world, opacity, m_dirty);
        m_dirty &= ~DIRTY_APPEARANCE;
    }
}

void CDisplayObject::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                   bool alreadyLocal) {
    float w = GetWidth();
    float h = GetHeight();
    // The base class reports width 0, so a plain display object adds no points.
    if (w == 0 || h == 0) return;
    CMatrix2D local = m;
    if (!alreadyLocal) ApplyLocalTransform(local);
    for (const auto& p : local.TransformRect(TRect<float>::FromSize(0, 0, w, h)))
        points.push_back(p);
}

}  // namespace solvane
