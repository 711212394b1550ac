// The layer properties one script element may set, already in the display's units (opacity
// 0..1, scales as factors); whatever is absent stays as it is on the layer.
#pragma once

#include <optional>

#include "display/DisplayObject.h"

namespace solvane {

struct CLayerProperties {
    std::optional<float> left;
    std::optional<float> top;
    std::optional<float> alpha;
    std::optional<float> anchorX;
    std::optional<float> anchorY;
    std::optional<float> rotate;
    std::optional<float> xScale;
    std::optional<float> yScale;
    std::optional<bool> reverseX;
    std::optional<bool> reverseY;
    std::optional<bool> visible;
    std::optional<TRect<float>> clip;
    // One of IDisplayObject::LAYER_MODE.
    std::optional<int> layerMode;
};

}  // namespace solvane
