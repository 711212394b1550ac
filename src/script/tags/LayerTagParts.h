// What the files of the layer tags share: finding layers, recording elements, the callback of a
// pointer handler, and the handlers of the other files for the one registration of the family.
#pragma once

#include <memory>
#include <string_view>

#include "display/Layer.h"
#include "display/LayerProperties.h"
#include "display/PixelEdit.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"

namespace solvane {

class CSolvaneLayer;

namespace layertags {

using SolvaneLayerPtr = std::shared_ptr<CSolvaneLayer>;

// The stage's root layer; null without a stage.
SolvaneLayerPtr Root(CSolvane& engine);
// A layer of the tree by path.
SolvaneLayerPtr Find(CSolvane& engine, std::string_view id);
// Find, plus "!" for the root; "~" paths name message layers' layers and find nothing here.
SolvaneLayerPtr Resolve(CSolvane& engine, std::string_view id);
// Logs an element the layer records had no room for (`ok` false).
void Record(CSolvane& engine, bool ok, const CScriptBlock& block);
// The callback a layer runs for pointer event `type`: the engine's layer event with `element`.
ILayer::EventHandler LayerHandler(CSolvane& engine, int type, bool direct, const CScriptBlock& element);

// Handler tags (HandlerTags.cpp). "seton…"/"delon…" of a pointer event install or remove the
// layer's handler with this element; both are recorded as they come.
void PointerHandlerTag(CSolvane& engine, CScriptBlock& block, bool replay, int type, bool set);
template <int TYPE, bool SET>
void PointerHandlerTag(CSolvane& engine, CScriptBlock& block, bool replay) {
    PointerHandlerTag(engine, block, replay, TYPE, SET);
}
void SetOnPush(CSolvane& engine, CScriptBlock& block, bool replay);
void DelOnPush(CSolvane& engine, CScriptBlock& block, bool replay);
void SetOnSoundFinish(CSolvane& engine, CScriptBlock& block, bool replay);
void DelOnSoundFinish(CSolvane& engine, CScriptBlock& block, bool replay);
// The state handlers: the element itself, or an empty one to remove it.
template <CSolvane::HANDLER_SLOT SLOT, bool SET>
void StateHandlerTag(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    engine.handlers[SLOT] = SET ? block : CScriptBlock();
}

// Widget tags (SliderTags.cpp).
void Slider(CSolvane& engine, CScriptBlock& block, bool replay);
void Uidel(CSolvane& engine, CScriptBlock& block, bool replay);

}  // namespace layertags

}  // namespace solvane
