// The common interface of everything on the logical screen and its standard implementation: the
// transform properties, the dirty bits and the two per-frame passes.
#pragma once

#include <vector>

#include "base/Geometry.h"

namespace solvane {

class IDisplayObject {
public:
    // Blend modes stored by SetLayerMode.
    enum LAYER_MODE { MODE_NORMAL = 0, MODE_ADD = 1, MODE_MULTIPLY = 2, MODE_COLORKEY = 3, MODE_SCREEN = 4 };
    // Dirty bits.
    enum DIRTY {
        DIRTY_MATRIX = 1,      // the world matrix must be recomputed
        DIRTY_APPEARANCE = 2,  // cached renderings must be rebuilt; cleared after each draw
        DIRTY_COLORKEY = 4,    // colour-key changes
    };

    virtual ~IDisplayObject() = default;
    // A new object of the same concrete class, owned by the caller; with copyState its state is
    // copied from this one.
    virtual IDisplayObject* Clone(bool copyState) const = 0;
    virtual void Update(const CMatrix2D& parent, float parentOpacity) = 0;
    virtual void Draw(const CMatrix2D& parent, float parentOpacity) = 0;
    virtual float GetLeft() const = 0;
    virtual float GetTop() const = 0;
    virtual float GetRight() const = 0;
    virtual float GetBottom() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetAlpha() const = 0;
    virtual float GetAnchorX() const = 0;
    virtual float GetAnchorY() const = 0;
    virtual float GetXScale() const = 0;
    virtual float GetYScale() const = 0;
    virtual float GetRotate() const = 0;
    virtual bool GetReverseX() const = 0;
    virtual bool GetReverseY() const = 0;
    virtual const TRect<float>& GetClip() const = 0;
    virtual int GetLayerMode() const = 0;
    virtual bool GetVisible() const = 0;
    virtual int GetDirty() const = 0;
    virtual void SetLeft(float) = 0;
    virtual void SetTop(float) = 0;
    virtual void SetAlpha(float) = 0;
    virtual void SetAnchorX(float) = 0;
    virtual void SetAnchorY(float) = 0;
    virtual void SetXScale(float) = 0;
    virtual void SetYScale(float) = 0;
    virtual void SetRotate(float) = 0;
    virtual void SetReverseX(bool) = 0;
    virtual void SetReverseY(bool) = 0;
    virtual void SetClip(const TRect<float>&) = 0;
    virtual void SetLayerMode(int) = 0;
    virtual void SetVisible(bool) = 0;
    virtual void MarkDirty(int bits) = 0;
    // Appends the object's transformed corners; containers append their children's instead.
    virtual void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m, bool alreadyLocal) = 0;
};

class CDisplayObject : public virtual IDisplayObject {
public:
    // Opacities below this are not drawn.
    static constexpr float MIN_OPACITY = 1.1920929e-7f;

    CDisplayObject() = default;
    CDisplayObject(const CDisplayObject&) = default;
    CDisplayObject& operator=(const CDisplayObject&) = default;

    IDisplayObject* Clone(bool copyState) const override;
    void Update(const CMatrix2D& parent, float parentOpacity) override {
        Traverse(parent, parentOpacity, false);
    }
    void Draw(const CMatrix2D& parent, float parentOpacity) override {
        Traverse(parent, parentOpacity, true);
    }
    float GetLeft() const override { return m_left; }
    float GetTop() const override { return m_top; }
    float GetRight() const override { return 0; }
    float GetBottom() const override { return 0; }
    float GetWidth() const override { return 0; }
    float GetHeight() const override { return 0; }
    float GetAlpha() const override { return m_alpha; }
    float GetAnchorX() const override { return m_anchorX; }
    float GetAnchorY() const override { return m_anchorY; }
    float GetXScale() const override { return m_xScale; }
    float GetYScale() const override { return m_yScale; }
    float GetRotate() const override { return m_rotate; }
    bool GetReverseX() const override { return m_reverseX; }
    bool GetReverseY() const override { return m_reverseY; }
    const TRect<float>& GetClip() const override { return m_clip; }
    int GetLayerMode() const override { return m_layerMode; }
    bool GetVisible() const override { return m_visible; }
    int GetDirty() const override { return m_dirty; }
    void SetLeft(float v) override;
    void SetTop(float v) override;
    void SetAlpha(float v) override { m_alpha = v; }
    void SetAnchorX(float v) override;
    void SetAnchorY(float v) override;
    void SetXScale(float v) override;
    void SetYScale(float v) override;
    void SetRotate(float v) override;
    void SetReverseX(bool v) override;
    void SetReverseY(bool v) override;
    void SetClip(const TRect<float>& v) override;
    void SetLayerMode(int v) override;
    void SetVisible(bool v) override { m_visible = v; }
    void MarkDirty(int bits) override { m_dirty |= bits; }
    void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m, bool alreadyLocal) override;

    virtual void ApplyLocalTransform(CMatrix2D& m) const;
    virtual void Traverse(const CMatrix2D& parent, float parentOpacity, bool drawing);
    virtual void RecomputeWorldMatrix();
    virtual void OnUpdate(const CMatrix2D& /*world*/, float /*opacity*/, int /*dirty*/) {}
    virtual void OnDraw(const CMatrix2D& /*world*/, float /*opacity*/, int /*dirty*/) {}

    const CMatrix2D& GetWorldMatrix() const { return m_world; }
    const CMatrix2D& GetParentMatrix() const { return m_parent; }
    // Clears bits without a pass (a container that drew through another path).
    void ClearDirty(int bits) { m_dirty &= ~bits; }

protected:
    // For derived classes that must move the object within a pass (dragging) without a
    // recompute: the world matrix of this frame is shifted directly.
    CMatrix2D& WorldMatrix() { return m_world; }

private:
    float m_left = 0;
    float m_top = 0;
    float m_alpha = 1.0f;
    float m_anchorX = 0;
    float m_anchorY = 0;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_rotate = 0;
    bool m_reverseX = false;
    bool m_reverseY = false;
    TRect<float> m_clip;
    int m_layerMode = MODE_NORMAL;
    bool m_visible = true;
    int m_dirty = DIRTY_MATRIX | DIRTY_APPEARANCE;
    CMatrix2D m_world;
    CMatrix2D m_parent;
};

}  // namespace solvane
