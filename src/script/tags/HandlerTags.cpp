// The handler tags: pointer handlers of layers, key handlers, the finish handlers of sounds kept
// in the layer state, and the handlers of the engine's state changes.
#include <string>

#include "display/SolvaneLayer.h"
#include "input/InputBase.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/tags/Attributes.h"
#include "script/tags/LayerTagParts.h"
#include "script/tags/LayerTags.h"

namespace solvane::layertags {

void PointerHandlerTag(CSolvane& engine, CScriptBlock& block, bool replay, int type, bool set) {
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Find(engine, id);
    if (!layer) return;
    LayerTagState(engine);
    if (set) {
        const bool direct = type > 1 || CAttributes(block).flag("penetration");
        layer->SetEventHandler(type, LayerHandler(engine, type, direct, block));
    } else {
        layer->SetEventHandler(type, {});
    }
    if (!replay) Record(engine, LayerTagState(engine).records.append(id, block), block);
}

// "setonpush": "keyrepeat" absent or "0" runs once per press, anything else while held.
void SetOnPush(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const CAttributes attributes(block);
    const int32_t key = attributes.integer("key");
    if (!CInputBase::validCode(key)) return;  // no key has that code: nothing could ever run it
    const bool held = attributes.flag("keyrepeat");
    (held ? engine.keyDownHandlers : engine.keyPushHandlers)[key] = block;
    (held ? engine.keyPushHandlers : engine.keyDownHandlers).erase(key);
}

void DelOnPush(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const int32_t key = CAttributes(block).integer("key");
    engine.keyPushHandlers.erase(key);
    engine.keyDownHandlers.erase(key);
}

// The sound finish handlers are kept until the sound managers can serve them.
void SetOnSoundFinish(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    CLayerTagState& state = LayerTagState(engine);
    if (!block.has("id")) {
        state.musicFinishHandler = block;
        return;
    }
    const std::string id(block.get("id"));
    if (state.soundFinishHandlers.size() >= CLayerTagState::MAX_SOUND_HANDLERS &&
        !state.soundFinishHandlers.count(id))
        return;
    state.soundFinishHandlers[id] = block;
}

void DelOnSoundFinish(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    CLayerTagState& state = LayerTagState(engine);
    if (!block.has("id"))
        state.musicFinishHandler = CScriptBlock();
    else
        state.soundFinishHandlers.erase(std::string(block.get("id")));
}

}  // namespace solvane::layertags
