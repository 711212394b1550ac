// The layer and effect tags: building, changing and deleting layers of the picture, pointer
// handlers, tweens and sequences of them, frame animations, pixel edits and saves, flips,
// transitions and screenshots; and what they keep between elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "display/LayerProperties.h"
#include "display/PixelEdit.h"
#include "render/Surface.h"
#include "script/ScriptBlock.h"
#include "script/tags/LayerRecords.h"

namespace solvane {

class CSolvane;
class CTagTable;
class CTweenQueue;

class CLayerTagState {
public:
    CLayerTagState();
    ~CLayerTagState();

    // The elements that rebuild the picture when a saved game is loaded.
    CLayerRecords records;
    // The sequence "tweenset" opened, and the layer paths its tweens belong to.
    std::unique_ptr<CTweenQueue> queue;
    std::set<std::string> collected;
    // The screen kept by "takess".
    std::shared_ptr<CSurface> snapshot;
    // The running transition: the stage's tween, the tween that notices its natural end, and a
    // count of begun transitions so that a replaced one ends nothing.
    int transitionTween = 0;
    int transitionWatch = 0;
    uint64_t transitionSerial = 0;
    // Counts "lytween" waits, so that only the latest one may end the wait it began.
    uint64_t syncSerial = 0;
    // Finish handlers of the background music and of sound effects by id, kept for the sound
    // managers; at most MAX_SOUND_HANDLERS effects.
    static constexpr size_t MAX_SOUND_HANDLERS = 1024;
    CScriptBlock musicFinishHandler;
    std::map<std::string, CScriptBlock> soundFinishHandlers;
};

// The engine's state of these tags, made on first use.
CLayerTagState& LayerTagState(CSolvane& engine);

// Registers every tag of this family.
void RegisterLayerTags(CTagTable& table);

// A click or skipping cuts the running transition: its final picture becomes current at once.
void CutLayerTransition(CSolvane& engine);
// Stops every layer's dragging while the message layers are hidden, or lets it go on again.
void SuspendLayerDrags(CSolvane& engine, bool suspend);
// The one-second cross-fade of the "reset" tag from the last drawn screen, in the TRANSITION
// status; true when there is no picture to fade.
inline constexpr int32_t RESET_TRANSITION_MS = 1000;
[[nodiscard]] bool BeginResetTransition(CSolvane& engine);
// Shows or removes the cover screen (the "avoid" image) over everything, stopping drags below.
void ShowCover(CSolvane& engine, bool on);
// Rebuilds the picture from the layer records: every recorded element runs again with the replay
// flag, path by path in list order (a loaded save does this, then commits).
void ReplayLayerRecords(CSolvane& engine);
// The engine's reset: an open tween sequence is dropped without running.
void ResetLayerTags(CSolvane& engine);

namespace tags {

inline constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
inline constexpr const char* kFileUnusable = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
inline constexpr const char* kBadMode = "modeパラメータが不正です。";
inline constexpr const char* kAnimationNotFound = "指定されたアニメーションが見つかりません。";
inline constexpr const char* kInvalidParameter = "不正なパラメータです。";
inline constexpr const char* kNoSnapshot = "takessタグを実行せずにsavessタグが実行されました。";

// The layer properties an element sets ("left" … "layermode"), in the display's units; a
// malformed "clip" and an unknown "layermode" word set nothing.
CLayerProperties LayerProperties(const CScriptBlock& element);
// The "lyedit" operation of an element; an unknown "mode" stays MODE_UNKNOWN.
CPixelEdit PixelEdit(const CScriptBlock& element);

}  // namespace tags

}  // namespace solvane
