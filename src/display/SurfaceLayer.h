// The surface layer: one image (with an optional 8-bit mask) placed by the display-object
// transform, with a pointer hit test, click/rollover/rollout events and dragging.
#pragma once

#include <array>
#include <memory>

#include "display/DisplayObject.h"
#include "display/Layer.h"
#include "input/InputBase.h"
#include "render/GraphicsRenderer.h"
#include "render/LayerPainter.h"

namespace solvane {

class CLayer : public ILayer, public CDisplayObject {
public:
    // Drawn with the renderer's painter; without input (null) it sees no pointer.
    CLayer(std::shared_ptr<IGraphicsRenderer> renderer, CInputBase* input);
    CLayer(const CLayer&) = default;
    CLayer& operator=(const CLayer&) = default;
    ~CLayer() override = default;

    // IDisplayObject: a copy shares the image and mask but never the cached transformed copy.
    IDisplayObject* Clone(bool copyState) const override;
    float GetRight() const override { return GetLeft() + GetWidth() - 1; }
    float GetBottom() const override { return GetTop() + GetHeight() - 1; }
    // The clip's size when it is not 0, otherwise the image's; 0 without an image.
    float GetWidth() const override;
    float GetHeight() const override;

    // ILayer
    SurfacePtr GetImage() const override { return m_image; }
    SurfacePtr GetMask() const override { return m_mask; }
    int GetColorKey() const override { return m_colorKey; }
    void GetRuleParams(int& vague, int& position) const override {
        vague = m_ruleVague;
        position = m_rulePosition;
    }
    int GetClickThreshold() const override { return m_clickThreshold; }
    bool GetDraggable() const override { return m_draggable; }
    TRect<float> GetDragArea() const override { return m_dragArea; }
    EventHandler GetEventHandler(int event) const override;
    bool GetEventEnabled(int event) const override;
    void SetImage(const SurfacePtr& image) override;
    void SetMask(const SurfacePtr& mask) override;
    void SetColorKey(int key) override;
    void SetRuleParams(int vague, int position) override;
    void SetClickThreshold(int threshold) override { m_clickThreshold = threshold; }
    void SetDraggable(bool draggable) override { m_draggable = draggable; }
    void SetDragArea(const TRect<float>& area) override { m_dragArea = area; }
    void SetEventHandler(int event, EventHandler handler) override;
    void SetEventEnabled(int event, bool enabled) override;
    void BeginDrag() override;

    // CDisplayObject
    void RecomputeWorldMatrix() override;
    void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;

    // Whether the pointer is over a pixel of the layer (as of the last world matrix).
    bool HitTest() const;
    bool IsDragging() const { return m_dragging; }
    CInputBase* GetInput() const { return m_input; }
    const std::shared_ptr<IGraphicsRenderer>& GetRenderer() const { return m_renderer; }

private:
    static bool ValidEvent(int event) { return event >= 0 && event < EVENT_COUNT; }
    // Set and enabled.
    bool Armed(int event) const;
    void Fire(int event);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    CInputBase* m_input = nullptr;
    SurfacePtr m_image;
    SurfacePtr m_mask;
    // What the renderer keeps between frames (the transformed copy, textures); reset when the image
    // changes. Null without a renderer.
    std::shared_ptr<ILayerPainter> m_painter;
    int m_colorKey = 0;
    int m_ruleVague = -1;
    int m_rulePosition = 0;
    int m_clickThreshold = 0;
    bool m_draggable = false;
    TRect<float> m_dragArea;
    std::array<EventHandler, EVENT_COUNT> m_handlers;
    std::array<bool, EVENT_COUNT> m_enabled{true, true, true, true, true, true};
    bool m_wasOver = false;
    // A flag rather than the (-1, -1) start point alone: the pointer can really be at (-1, -1)
    // when the logical screen is offset inside the window.
    bool m_dragging = false;
    TPoint<float> m_dragStart{-1, -1};
    TPoint<float> m_dragOrigin{0, 0};
    CMatrix2D m_inverseWorld;
    bool m_inverseValid = true;
};

}  // namespace solvane
