// The ready-made slider control: a track image and a draggable knob image standing for an integer
// value, which is reported through a callback while the knob is dragged.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "display/DisplayContext.h"
#include "display/DisplayObject.h"
#include "display/Layer.h"
#include "input/InputBase.h"
#include "render/GraphicsRenderer.h"
#include "render/ImageLoaders.h"

namespace solvane {

class CUISlider : public CDisplayObject {
public:
    enum ORIENTATION { ORIENTATION_HORIZONTAL = 0, ORIENTATION_VERTICAL = 1 };
    using SlideHandler = std::function<void(int)>;
    // One configuration value. "width" and "height" count by presence alone, so any value (even
    // none) will do for them; "x" and "y" take an int as well as a float.
    using Value = std::variant<std::monostate, int, float, std::string, SlideHandler>;
    using Properties = std::map<std::string, Value, std::less<>>;

    // Both layers are made here, empty; the input is where the pointer and the button are read.
    CUISlider(DisplayContextPtr context, std::shared_ptr<CImageLoaders> loaders);
    CUISlider(const CUISlider&) = default;
    CUISlider& operator=(const CUISlider&) = default;
    ~CUISlider() override = default;

    // With state, the copy shares the two layers (dragging one moves the other's knob too).
    IDisplayObject* Clone(bool copyState) const override;
    void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
    // The track, then the knob.
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;

    // Loads both images and places the knob at "var_now", clamped into the range. True on
    // failure: no orientation, a key missing or of the wrong type, an empty "onslide", "var_max"
    // equal to "var_min" (or so far from it that the difference leaves the int range), an
    // unreadable image, or a knob not shorter than the track along the axis. A failed call
    // changes nothing, so a slider configured before keeps working as it was.
    [[nodiscard]] virtual bool Configure(const Properties& properties);

    int GetOrientation() const { return m_orientation; }
    const LayerPtr& GetBackground() const { return m_background; }
    const LayerPtr& GetKnob() const { return m_knob; }
    float GetTravel() const { return m_travel; }
    int GetMinimum() const { return m_minimum; }
    int GetRange() const { return m_range; }
    bool IsDragging() const { return m_dragging; }
    // Whether the slider has been configured successfully.
    bool IsConfigured() const { return m_range != 0; }

private:
    // The value for a knob standing `offset` past the start of the track.
    int ValueAt(float offset) const;

    DisplayContextPtr m_context;
    RendererPtr m_renderer;
    std::shared_ptr<CImageLoaders> m_loaders;
    CInputBase* m_input = nullptr;
    int m_orientation = ORIENTATION_HORIZONTAL;
    LayerPtr m_background;
    LayerPtr m_knob;
    float m_travel = 0;
    int m_minimum = 0;
    // 0 until configured; may be negative, for a track whose end holds the smaller value.
    int m_range = 0;
    SlideHandler m_onSlide;
    bool m_dragging = false;
    // A drag starts with no last position, so that its first position is always applied even when
    // it equals where the previous drag ended.
    bool m_hasLast = false;
    float m_lastPosition = 0;
};

}  // namespace solvane
