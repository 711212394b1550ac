// The widget tags: the slider among the system overlays, and removing an overlay.
#include <memory>
#include <string>

#include "display/Slider.h"
#include "display/SolvaneLayer.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/tags/Attributes.h"
#include "script/tags/LayerTagParts.h"
#include "script/tags/LayerTags.h"
#include "script/tags/Tags.h"
#include "stage/Stage.h"

namespace solvane::layertags {

// "slider": a track and a knob among the system overlays, bound to an integer variable.
void Slider(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    // Without a stage the tag ends at once and reports nothing.
    CStage* stage = engine.stage();
    if (!stage) return;
    const CAttributes attributes(block);
    CUISlider::Properties properties;
    properties["x"] = float(attributes.decimal("x"));
    properties["y"] = float(attributes.decimal("y"));
    // Width and height enter the properties only when the element gives them.
    if (auto width = attributes.optionalInteger("width")) properties["width"] = int(*width);
    if (auto height = attributes.optionalInteger("height")) properties["height"] = int(*height);
    properties["background_path"] = attributes.string("background_path");
    properties["controller_path"] = attributes.string("controller_path");
    properties["var_min"] = int(attributes.integer("var_min"));
    properties["var_max"] = int(attributes.integer("var_max"));
    const std::string variable = attributes.string("var_name");
    properties["var_now"] = int(engine.variables().getInteger(variable));
    // The slider lives in the stage, which may outlive this engine's state.
    std::weak_ptr<CLayerTagState> alive = engine.layerTagState();
    // If the engine holds no layer-tag state yet, one is made and stored on the engine, so the
    // weak pointer has a live object to watch.
    if (!alive.lock()) alive = engine.layerTagState() = std::make_shared<CLayerTagState>();
    CSolvane* e = &engine;
    // A slide writes the bound variable only while the state watched at creation still exists;
    // once that state is gone, the handler touches neither the engine pointer nor the variables.
    properties["onslide"] = CUISlider::SlideHandler([alive, e, variable](int value) {
        if (alive.lock() && !variable.empty()) e->variables().setInteger(variable, value);
    });
    auto slider = std::make_shared<CUISlider>(stage->GetContext(), stage->GetImageLoaders());
    // Configure answers true on failure, and a missing var_name is refused the same way; in both
    // cases nothing is added to the overlays.
    if (variable.empty() || slider->Configure(properties)) {
        tags::Report(engine, block, "パラメータが不足しているか、間違っています。");
        return;
    }
    // Stored under the element's id, so a slider with an id already in use replaces that overlay.
    stage->Overlays()[std::string(block.get("id"))] = std::make_shared<CSolvaneLayer>(
        stage->GetContext(), CLayerSet::KIND_DISPLAY, slider, stage->GetSurfaceManager());
}

void Uidel(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    // Erasing an id that no overlay has changes nothing.
    if (CStage* stage = engine.stage()) stage->Overlays().erase(std::string(block.get("id")));
}

}  // namespace solvane::layertags
