// The layer interface: a display object with an image, a mask, a colour key, rule values, pointer
// events and dragging. Containers, surface layers and the GPU twin implement it.
#pragma once

#include <functional>
#include <memory>

#include "display/DisplayObject.h"
#include "render/Surface.h"

namespace solvane {

class ILayer : public virtual IDisplayObject {
public:
    enum EVENT_TYPE { EVENT_CLICK = 0, EVENT_ROLLOVER = 1, EVENT_ROLLOUT = 2, EVENT_DRAGIN = 3, EVENT_DRAG = 4,
                      EVENT_DRAGOUT = 5, EVENT_COUNT = 6 };
    using EventHandler = std::function<void()>;

    virtual SurfacePtr GetImage() const = 0;
    virtual SurfacePtr GetMask() const = 0;
    virtual int GetColorKey() const = 0;
    // (vague, position)
    virtual void GetRuleParams(int& vague, int& position) const = 0;
    virtual int GetClickThreshold() const = 0;
    virtual bool GetDraggable() const = 0;
    virtual TRect<float> GetDragArea() const = 0;
    virtual EventHandler GetEventHandler(int event) const = 0;
    virtual bool GetEventEnabled(int event) const = 0;
    // Also drops the mask and any cached transformed copy.
    virtual void SetImage(const SurfacePtr& image) = 0;
    // Null removes the mask; otherwise taken only for a 32-bit image and an 8-bit mask of the
    // image's size, and silently ignored else.
    virtual void SetMask(const SurfacePtr& mask) = 0;
    virtual void SetColorKey(int key) = 0;
    virtual void SetRuleParams(int vague, int position) = 0;
    virtual void SetClickThreshold(int threshold) = 0;
    virtual void SetDraggable(bool draggable) = 0;
    virtual void SetDragArea(const TRect<float>& area) = 0;
    virtual void SetEventHandler(int event, EventHandler handler) = 0;
    virtual void SetEventEnabled(int event, bool enabled) = 0;
    // Starts a drag as if the pointer had been pressed on the layer.
    virtual void BeginDrag() = 0;
};

using LayerPtr = std::shared_ptr<ILayer>;

}  // namespace solvane
