// The layer and effect tags, and the one registration of the whole family (the handler and
// widget tags live beside this file). Every tag that changes the picture also keeps the layer
// records up to date (except while a loaded save replays them), so that a save rebuilds what is
// on screen.
#include "script/tags/LayerTags.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/SolvaneLayer.h"
#include "display/SurfaceLayer.h"
#include "display/SurfaceUse.h"
#include "display/Tween.h"
#include "input/InputBase.h"
#include "render/SurfaceManager.h"
#include "render/SurfaceOps.h"
#include "render/image/Png.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/TagTable.h"
#include "script/tags/Attributes.h"
#include "script/tags/LayerTagParts.h"
#include "script/tags/Tags.h"
#include "stage/Stage.h"

namespace solvane {

CLayerTagState::CLayerTagState() = default;
CLayerTagState::~CLayerTagState() = default;

CLayerTagState& LayerTagState(CSolvane& engine) {
    std::shared_ptr<CLayerTagState>& slot = engine.layerTagState();
    if (!slot) slot = std::make_shared<CLayerTagState>();
    return *slot;
}

namespace layertags {

SolvaneLayerPtr Root(CSolvane& engine) {
    return engine.stage() ? engine.stage()->GetRoot() : nullptr;
}

SolvaneLayerPtr Find(CSolvane& engine, std::string_view id) {
    SolvaneLayerPtr root = Root(engine);
    if (!root || id.empty()) return nullptr;
    return std::dynamic_pointer_cast<CSolvaneLayer>(root->FindLayer(id));
}

SolvaneLayerPtr Resolve(CSolvane& engine, std::string_view id) {
    if (id == "!") return Root(engine);
    // There are no message layers in this build.
    if (!id.empty() && id[0] == '~') return nullptr;
    return Find(engine, id);
}

void Record(CSolvane& engine, bool ok, const CScriptBlock& block) {
    if (!ok)
        engine.log(2, "layer record of \"%s\" is full; [%s] was not recorded",
                   std::string(block.get("id")).c_str(), std::string(block.name()).c_str());
}

ILayer::EventHandler LayerHandler(CSolvane& engine, int type, bool direct, const CScriptBlock& element) {
    // The layer may outlive the engine's state (a stage kept by the window): the call then
    // does nothing.
    std::weak_ptr<CLayerTagState> alive = engine.layerTagState();
    CSolvane* e = &engine;
    return [alive, e, type, direct, element] {
        if (alive.lock()) e->onLayerEvent(type, direct, element);
    };
}

}  // namespace layertags

using namespace layertags;

namespace {

// Screenshots and script-made surfaces larger than this on a side are refused; far beyond any
// screen, and small enough that width x height x 4 stays well inside memory.
constexpr int kMaxSide = 16384;
// Frames of one animation and tweens of one open sequence; a script looping without end stops
// growing them here.
constexpr size_t kMaxFrames = 4096;
constexpr size_t kMaxQueuedTweens = 4096;

const char* const kEventTypes[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};

int Ease(std::string_view text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int32_t no = tags::Integer(text);
        return no >= 1 && no <= EASE_INOUT_BOUNCE ? no : EASE_LINEAR;
    }
    return EaseFromName(std::string(text));
}

// Deletes the layer at `id` and everything below it; a missing layer is no error.
void DeleteLayer(CSolvane& engine, const std::string& id, bool replay) {
    SolvaneLayerPtr root = Root(engine);
    if (!root || id.empty()) return;
    CSolvaneLayer::LayerTable removed;
    root->CollectLayers(removed, id);
    if (removed.empty() || root->SetChild(id, nullptr)) return;
    if (replay) return;
    CLayerRecords& records = LayerTagState(engine).records;
    for (const auto& [path, layer] : removed)
        records.erase(path);
    records.eraseSubtree(id, engine.encoding());
}

// Puts `layer` at `id` in place of whatever was there. True on failure (the path runs through a
// layer that holds no children, or is too deep).
bool PlaceLayer(CSolvane& engine, const std::string& id, const LayerPtr& layer, bool replay) {
    SolvaneLayerPtr root = Root(engine);
    if (!root || id.empty()) return true;
    CSolvaneLayer::LayerTable old;
    root->CollectLayers(old, id);
    if (root->SetChild(id, layer)) return true;
    if (!replay) {
        CLayerRecords& records = LayerTagState(engine).records;
        for (const auto& [path, unused] : old)
            records.erase(path);
        records.eraseSubtree(id, engine.encoding());
    }
    return false;
}

// Image and mask of "lyc" and "anime" frames, each one use of the surface cache until a layer
// that gives it back itself takes it over; the image may also be made from "width", "height"
// and "color".
struct TImages {
    CSurfaceUse image;
    CSurfaceUse mask;
    // Hands both uses over to the layer that now holds the images.
    void handOver() {
        (void)image.release();
        (void)mask.release();
    }
};

// The message to report when the images cannot be had, null on success (nothing held then).
const char* AcquireImages(CSolvane& engine, const CScriptBlock& block, bool allowColour, TImages& out) {
    const CAttributes attributes(block);
    CStage& stage = *engine.stage();
    CSurfaceManager& surfaces = *stage.GetSurfaceManager();
    out = {};
    out.image = CSurfaceUse::Acquire(surfaces, attributes.string("file"));
    if (!out.image) {
        if (!allowColour || !block.has("width") || !block.has("height") || !block.has("color"))
            return tags::kFileUnusable;
        const int32_t width = attributes.integer("width");
        const int32_t height = attributes.integer("height");
        const std::string_view colour = attributes.text("color");
        SurfacePtr made = stage.GetRenderer()->CreateSurface();
        if (!made || width > kMaxSide || height > kMaxSide ||
            made->Create(width, height, colour.size() == 6 ? ISurface::BITS_32 : ISurface::BITS_32_ALPHA,
                         0)) {
            return tags::kFileUnusable;
        }
        made->Fill(tags::Colour(colour));
        // The cache did not hand this one out: giving it back is a no-op.
        out.image = CSurfaceUse(&surfaces, made);
    }
    if (block.has("mask")) {
        out.mask = CSurfaceUse::Acquire(surfaces, attributes.string("mask"));
        if (!out.mask || out.mask->GetPixelBits() != ISurface::BITS_8) {
            out = {};
            return tags::kFileUnusable;
        }
    }
    // "economize" asks the surface to drop what only editing needs; the surfaces of this build
    // keep nothing beyond their pixels, so there is nothing to drop.
    return nullptr;
}

LayerPtr MakeSurfaceLayer(CSolvane& engine, const TImages& images) {
    LayerPtr layer = engine.stage()->GetContext()->CreateLayer();
    if (!layer) return nullptr;
    layer->SetImage(images.image.get());
    if (images.mask) layer->SetMask(images.mask.get());
    return layer;
}

// ---- "lyc", "lydel", "lyprop" ----

void Lyc(CSolvane& engine, CScriptBlock& block, bool replay) {
    if (!Root(engine)) return;
    const std::string id(block.get("id"));
    CStage& stage = *engine.stage();
    if (engine.debugSkipTarget != 0) {
        // No file is read while skipping to a position; the path only has to exist.
        DeleteLayer(engine, id, replay);
        auto empty = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_DISPLAY, nullptr,
                                                     stage.GetSurfaceManager());
        if (PlaceLayer(engine, id, empty, replay)) return;
        if (!replay) Record(engine, LayerTagState(engine).records.replace(id, block), block);
        return;
    }
    TImages images;
    if (const char* message = AcquireImages(engine, block, true, images)) {
        tags::Report(engine, block, message);
        return;
    }
    LayerPtr surface = MakeSurfaceLayer(engine, images);
    if (!surface) {
        tags::Report(engine, block, tags::kFileUnusable);
        return;
    }
    // From here the layer holds the images and gives them back when it goes.
    auto layer = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                 std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                 stage.GetSurfaceManager());
    images.handOver();
    if (PlaceLayer(engine, id, layer, replay)) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    if (!replay) Record(engine, LayerTagState(engine).records.replace(id, block), block);
}

void Lydel(CSolvane& engine, CScriptBlock& block, bool replay) {
    DeleteLayer(engine, std::string(block.get("id")), replay);
}

void Lyprop(CSolvane& engine, CScriptBlock& block, bool replay) {
    if (!Root(engine)) return;
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Resolve(engine, id);
    if (!layer) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    const CAttributes attributes(block);
    layer->ApplyProperties(tags::LayerProperties(block));
    if (auto threshold = attributes.optionalInteger("clickablethreshold"))
        layer->SetClickThreshold(*threshold);
    if (auto draggable = attributes.optionalFlag("draggable")) layer->SetDraggable(*draggable);
    // "l,t,r,b", where "\" escapes the next character.
    if (auto area = tags::FourNumbers(attributes.text("dragarea"), true)) {
        const auto [l, t, r, b] = *area;
        layer->SetDragArea(TRect<float>::FromSize(l, t, r - l + 1, b - t + 1));
    }
    const std::optional<bool> intermediate = attributes.optionalFlag("intermediate_render");
    if (intermediate && layer->GetKind() == CLayerSet::KIND_CONTAINER) {
        layer->SetIntermediateRender(*intermediate);
        if (*intermediate && block.has("intermediate_render_mask")) {
            CSurfaceUse mask = CSurfaceUse::Acquire(*engine.stage()->GetSurfaceManager(),
                                                    attributes.string("intermediate_render_mask"));
            // The layer holds the mask from now on and gives it back itself.
            if (mask) layer->SetMask(mask.release());
        }
    }
    if (block.has("alpha")) layer->SetRememberedAlpha(float(attributes.decimal("alpha") / 255.0));
    if (!replay) Record(engine, LayerTagState(engine).records.merge(id, block), block);
}

// ---- pointer handlers ----

int EventType(std::string_view name) {
    for (int i = 0; i < 6; ++i)
        if (name == kEventTypes[i]) return i;
    return -1;
}

void Lyevent(CSolvane& engine, CScriptBlock& block, bool replay) {
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Find(engine, id);
    const int type = EventType(block.get("type"));
    if (!layer || type < 0) return;
    LayerTagState(engine);
    const std::string_view mode = block.get("mode");
    const bool surface = layer->GetKind() == CLayerSet::KIND_SURFACE;
    if (mode == "init") {
        const bool direct = type > 1 || CAttributes(block).flag("penetration");
        layer->SetEventHandler(type, LayerHandler(engine, type, direct, block));
        if (surface) layer->SetEventEnabled(type, true);
    } else if (mode == "reset") {
        layer->SetEventHandler(type, {});
        if (surface) layer->SetEventEnabled(type, true);
    } else if (mode == "enable" || mode == "disable") {
        layer->SetEventEnabled(type, mode == "enable");
    } else {
        return;
    }
    if (!replay) Record(engine, LayerTagState(engine).records.event(id, block), block);
}

void Lydrag(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (!Root(engine)) return;
    SolvaneLayerPtr layer = Find(engine, block.get("id"));
    if (!layer) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    layer->BeginDrag();
}

// ---- pixels ----

void Lyedit(CSolvane& engine, CScriptBlock& block, bool replay) {
    if (!Root(engine)) return;
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Find(engine, id);
    if (!layer) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    const std::string message = layer->EditLayerPixels(tags::PixelEdit(block));
    if (!message.empty()) {
        tags::Report(engine, block, message.c_str());
        if (engine.debugSkipTarget == 0) return;
    }
    if (!replay) Record(engine, LayerTagState(engine).records.append(id, block), block);
}

// Writes `image` as PNG under the save folder; ".png" is added to a name without extension.
// True on failure (a name leaving the save folder, or a file that cannot be written).
bool WriteSavePng(CSolvane& engine, ISurface& image, std::string name, std::string* written = nullptr) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".png";
    std::vector<std::string> paths;
    if (tags::SaveFolderPaths(engine, name, paths)) return true;
    if (written) *written = name;
    CPng png;
    return png.Write(image, paths.front());
}

void Lysave(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (!Root(engine)) return;
    SolvaneLayerPtr layer = Find(engine, block.get("id"));
    if (!layer) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    SurfacePtr image = layer->GetImage();
    if (!image) {
        tags::Report(engine, block, tags::kNoSurface);
        return;
    }
    // Silently losing a save the script asked for helps nobody: a refused name or a failed write
    // is reported.
    if (WriteSavePng(engine, *image, std::string(block.get("file"))))
        tags::Report(engine, block, tags::kCannotWrite);
}

// ---- tweens ----

// Where a wait began: the caret at that call depth must still be the one that waits.
struct TWaitMark {
    uint64_t serial = 0;
    size_t depth = 0;
    std::string script;
    int32_t position = 0;
};

TWaitMark MarkWait(CSolvane& engine, uint64_t serial) {
    return {serial, engine.callStack().size(), engine.caret().script, engine.caret().position};
}

// The caret that began the wait, when it still exists and still waits in `status`.
CSolvane::CCaret* MarkedCaret(CSolvane& engine, const TWaitMark& mark, int32_t status) {
    auto& stack = engine.callStack();
    CSolvane::CCaret* caret = nullptr;
    if (stack.size() == mark.depth)
        caret = &engine.caret();
    else if (stack.size() > mark.depth)
        caret = &stack[mark.depth];  // a handler called from the wait runs above it
    if (!caret || caret->status != status || caret->script != mark.script || caret->position != mark.position)
        return nullptr;
    return caret;
}

using FloatSetter = std::function<void(float)>;

FloatSetter ParamSetter(const SolvaneLayerPtr& layer, std::string_view param, double& scale) {
    std::weak_ptr<CSolvaneLayer> weak = layer;
    void (CSolvaneLayer::*set)(float) = nullptr;
    scale = 1;
    if (param == "alpha") {
        set = &CSolvaneLayer::SetAlpha;
        scale = 255;
    } else if (param == "xscale" || param == "yscale") {
        set = param == "xscale" ? &CSolvaneLayer::SetXScale : &CSolvaneLayer::SetYScale;
        scale = 100;
    } else if (param == "left") {
        set = &CSolvaneLayer::SetLeft;
    } else if (param == "top") {
        set = &CSolvaneLayer::SetTop;
    } else if (param == "rotate") {
        set = &CSolvaneLayer::SetRotate;
    } else {
        return {};
    }
    return [weak, set](float v) {
        if (auto l = weak.lock()) ((*l).*set)(v);
    };
}

void Lytween(CSolvane& engine, CScriptBlock& block, bool replay) {
    if (!Root(engine)) return;
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Resolve(engine, id);
    if (!layer) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    CLayerTagState& state = LayerTagState(engine);
    double scale = 1;
    const std::string_view param = block.get("param");
    FloatSetter setter = ParamSetter(layer, param, scale);
    if (!setter) return;
    const CAttributes attributes(block);
    const double from = attributes.decimal("from") / scale;
    const double to = attributes.decimal("to") / scale;
    const int32_t delay = attributes.integer("delay");
    const int32_t duration = attributes.integer("time", attributes.integer("msec"));
    auto tween = std::make_unique<TTween<float>>(setter, from, to, duration, delay);
    const bool queued = state.queue && state.queue->Size() < kMaxQueuedTweens;
    if (!queued) setter(static_cast<float>(from));
    tween->SetEase(Ease(block.get("ease")));
    if (auto loop = attributes.optionalInteger("loop")) tween->SetLoop(*loop);
    if (auto repeat = attributes.optionalInteger("repeat")) tween->SetLoop(*repeat);
    if (auto yoyo = attributes.optionalInteger("yoyo")) tween->SetYoyo(*yoyo);
    if (auto loopDelay = attributes.optionalInteger("loopdelay")) tween->SetLoopDelay(*loopDelay);
    const int loop = tween->GetLoop();
    const int yoyo = tween->GetYoyo();
    const bool remove = attributes.flag("delete");

    std::weak_ptr<CLayerTagState> alive = engine.layerTagState();
    CSolvane* e = &engine;
    bool sync = false;
    if (attributes.flag("sync")) {
        sync = true;
        // Only the wait this tween began ends with it: a later "lytween" wait, a wait of another
        // tag after a handler moved the caret, or a caret that is gone stay as they are.
        const TWaitMark mark = MarkWait(engine, ++state.syncSerial);
        tween->SetOnComplete([alive, e, mark] {
            auto s = alive.lock();
            if (!s || s->syncSerial != mark.serial) return;
            if (CSolvane::CCaret* caret = MarkedCaret(*e, mark, CSolvane::WAITING)) {
                caret->previous = caret->status;
                caret->status = CSolvane::RUNNING;
            }
        });
    } else if (remove) {
        tween->SetOnComplete([alive, e, id] {
            if (alive.lock()) DeleteLayer(*e, id, false);
        });
    } else if (block.has("file") || block.has("label") || block.has("handler")) {
        const CScriptBlock element = block;
        tween->SetOnComplete([alive, e, element] {
            if (alive.lock()) e->onLayerEvent(0, true, element);
        });
    }

    if (queued) {
        state.queue->Push(std::move(tween));
        state.collected.insert(id);
    } else {
        layer->RememberTween(engine.tweens().Register(std::move(tween)));
    }
    // The wait begins only once the tween is in place, so a tween that ends at once (zero time
    // in a registry walk) still finds it.
    if (sync) engine.setStatus(CSolvane::WAITING);

    if (replay) return;
    if (loop == -1 || yoyo == -1 || remove) {
        Record(engine, state.records.append(id, block), block);
        return;
    }
    CScriptBlock merged("lyprop", block.line());
    merged.set("id", id);
    merged.set(param, loop == 0 && yoyo % 2 != 0 ? block.get("from") : block.get("to"));
    Record(engine, state.records.merge(id, merged), block);
}

void Lytweendel(CSolvane& engine, CScriptBlock& block, bool replay) {
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Resolve(engine, id);
    if (!layer) return;
    layer->FinishTweens();
    if (!replay) LayerTagState(engine).records.removeNamed(id, "lytween");
}

void Tweenset(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    CLayerTagState& state = LayerTagState(engine);
    if (!state.queue) state.queue = std::make_unique<CTweenQueue>();
}

void EndTweenset(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    CLayerTagState& state = LayerTagState(engine);
    if (!state.queue) return;
    const int id = engine.tweens().Register(std::move(state.queue));
    state.queue.reset();
    for (const std::string& path : state.collected)
        if (SolvaneLayerPtr layer = Resolve(engine, path)) layer->RememberTween(id);
    state.collected.clear();
}

// ---- frame animations ----

// One frame: a surface layer with its own position and opacity from the element.
std::shared_ptr<CLayer> MakeFrame(CSolvane& engine, const CScriptBlock& block) {
    TImages images;
    if (AcquireImages(engine, block, false, images)) return nullptr;
    auto frame = std::dynamic_pointer_cast<CLayer>(MakeSurfaceLayer(engine, images));
    if (!frame) return nullptr;
    // The animation's layer counts the frame's images among those it gives back.
    images.handOver();
    // The properties go onto the frame itself: a wrapper that edits its body in place and holds
    // no surfaces, so nothing is given back when it goes.
    CSolvaneLayer wrapper(engine.stage()->GetContext(), CLayerSet::KIND_SURFACE,
                          std::static_pointer_cast<IDisplayObject>(frame), nullptr);
    wrapper.SetImmediate(true);
    wrapper.ApplyProperties(tags::LayerProperties(block));
    return frame;
}

uint32_t FrameTime(const CScriptBlock& block) {
    const int32_t time = CAttributes(block).integer("time");
    return time < 0 ? 0u : static_cast<uint32_t>(time);
}

void Anime(CSolvane& engine, CScriptBlock& block, bool replay) {
    if (!Root(engine)) return;
    const std::string id(block.get("id"));
    const std::string_view mode = block.get("mode");
    CStage& stage = *engine.stage();
    if (mode == "init") {
        std::shared_ptr<CLayer> frame = MakeFrame(engine, block);
        if (!frame) {
            tags::Report(engine, block, tags::kFileUnusable);
            return;
        }
        auto animation = std::make_shared<CAnimationLayer>(CAnimationLayer::Clock(), &engine.tweens());
        animation->Reset(frame);
        if (auto loop = CAttributes(block).optionalInteger("loop")) animation->SetLoop(*loop);
        auto layer = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_DISPLAY, animation,
                                                     stage.GetSurfaceManager());
        if (PlaceLayer(engine, id, layer, replay)) {
            tags::Report(engine, block, tags::kLayerNotFound);
            return;
        }
        if (!replay) Record(engine, LayerTagState(engine).records.replace(id, block), block);
        return;
    }
    if (mode != "add" && mode != "end") {
        tags::Report(engine, block, tags::kBadMode);
        return;
    }
    SolvaneLayerPtr layer = Find(engine, id);
    auto animation = layer ? std::dynamic_pointer_cast<CAnimationLayer>(layer->GetPendingBody()) : nullptr;
    if (!animation) {
        tags::Report(engine, block, tags::kAnimationNotFound);
        return;
    }
    const uint32_t time = FrameTime(block);
    if (animation->GetFrames().size() >= kMaxFrames && !animation->GetFrames().count(time)) {
        engine.log(2, "anime: \"%s\" already has %zu frames; no more are added", id.c_str(), kMaxFrames);
        return;
    }
    if (mode == "add") {
        std::shared_ptr<CLayer> frame = MakeFrame(engine, block);
        if (!frame) {
            tags::Report(engine, block, tags::kFileUnusable);
            return;
        }
        animation->AddFrame(time, frame);
    } else {
        animation->SetEnd(time);
    }
    if (!replay) Record(engine, LayerTagState(engine).records.append(id, block), block);
}

// ---- the picture ----

void Flip(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    if (engine.debugSkipTarget != 0) return;
    if (SolvaneLayerPtr root = Root(engine)) root->Commit();
}

// Sets a status without the side effects of setStatus, remembering the old one.
void SetStatusDirectly(CSolvane& engine, int32_t status) {
    engine.caret().previous = engine.caret().status;
    engine.caret().status = status;
}

// Keeps `tween` (the stage's, `time` ms long) as the running transition and, unless `status` is
// negative, sets that status until the transition ends.
void WatchTransition(CSolvane& engine, int tween, int32_t time, int32_t status) {
    CLayerTagState& state = LayerTagState(engine);
    if (state.transitionWatch != 0) engine.tweens().Stop(state.transitionWatch);
    state.transitionTween = tween;
    state.transitionWatch = 0;
    const uint64_t serial = ++state.transitionSerial;
    if (status < 0) return;
    SetStatusDirectly(engine, status);
    // The stage's tween ends the transition; this one, of the same length and registered after
    // it, then lets the script go on. It does nothing when the transition was replaced or cut.
    const TWaitMark mark = MarkWait(engine, serial);
    std::weak_ptr<CLayerTagState> alive = engine.layerTagState();
    CSolvane* e = &engine;
    auto watch = std::make_unique<TTween<float>>(nullptr, 0.0, 1.0, time, 0);
    watch->SetOnComplete([alive, e, mark, status] {
        auto s = alive.lock();
        if (!s || s->transitionSerial != mark.serial || !e->stage()) return;
        s->transitionTween = s->transitionWatch = 0;
        if (e->stage()->GetTransitionState() != CStage::TRANSITION_NONE) return;
        CSolvane::CCaret* caret = MarkedCaret(*e, mark, status);
        if (caret == &e->caret())
            e->restoreStatus();
        else if (caret)
            caret->status = caret->previous;
    });
    state.transitionWatch = engine.tweens().Register(std::move(watch));
}

void Trans(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (engine.debugSkipTarget != 0 || !Root(engine)) return;
    CStage& stage = *engine.stage();
    const std::string_view type = block.get("type");
    const CAttributes attributes(block);
    const int32_t time = std::max(0, attributes.integer("time"));
    if (type == "0") {
        stage.GetRoot()->Commit();
        if (engine.status() != CSolvane::REPLAY) {
            SetStatusDirectly(engine, CSolvane::WAITING);
            // The wait ends with the next frame: the deadline is passed once the clock moves on.
            engine.caret().deadline = std::max<uint64_t>(engine.now(), 1);
        }
        return;
    }
    int tween = 0;
    if (type == "1") {
        tween = stage.BeginCrossFade(time);
    } else if (type == "2") {
        std::string message;
        tween = stage.BeginRuleTransition(std::string(block.get("rule")), attributes.integer("vague"), time,
                                          message);
        if (tween == 0) {
            tags::Report(engine, block, message.c_str());
            return;
        }
    } else {
        return;
    }
    if (engine.status() == CSolvane::REPLAY) {
        WatchTransition(engine, tween, time, -1);
        return;
    }
    const std::string_view input = block.get("input");
    int32_t status = CSolvane::TRANSITION;
    if (block.has("input") && input == "0")
        status = CSolvane::WAITING;
    else if (block.has("input") && input == "2")
        status = engine.isSkipping() ? CSolvane::TRANSITION : CSolvane::WAITING;
    WatchTransition(engine, tween, time, status);
}

void Takess(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    if (!engine.stage()) return;
    CLayerTagState& state = LayerTagState(engine);
    auto shot = std::make_shared<CSurface>();
    state.snapshot = engine.stage()->CaptureLogicalScreen(*shot) ? nullptr : shot;
}

void Savess(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (!engine.stage()) return;
    CStage& stage = *engine.stage();
    const CAttributes attributes(block);
    const int32_t width = attributes.integer("width", stage.GetLogicalWidth());
    const int32_t height = attributes.integer("height", stage.GetLogicalHeight());
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        tags::Report(engine, block, tags::kInvalidParameter);
        return;
    }
    CLayerTagState& state = LayerTagState(engine);
    if (!state.snapshot) {
        tags::Report(engine, block, tags::kNoSnapshot);
        return;
    }
    CSurface thumbnail;
    const auto whole = TRect<int>::FromSize(0, 0, state.snapshot->GetWidth(), state.snapshot->GetHeight());
    std::string written;
    if (ScaleThumbnail(*state.snapshot, whole, width, height, thumbnail) ||
        WriteSavePng(engine, thumbnail, std::string(block.get("file")), &written)) {
        tags::Report(engine, block, tags::kCannotWrite);
        return;
    }
    stage.GetSurfaceManager()->Forget(std::string(block.get("file")));
    stage.GetSurfaceManager()->Forget(written);
}

template <int TYPE>
void AddPointerHandlerTags(CTagTable& table, const char* event) {
    table.add(std::string("seton") + event, PointerHandlerTag<TYPE, true>);
    table.add(std::string("delon") + event, PointerHandlerTag<TYPE, false>);
}

template <CSolvane::HANDLER_SLOT SLOT>
void AddStateHandlerTags(CTagTable& table, const char* event) {
    table.add(std::string("seton") + event, StateHandlerTag<SLOT, true>);
    table.add(std::string("delon") + event, StateHandlerTag<SLOT, false>);
}

}  // namespace

namespace tags {

CLayerProperties LayerProperties(const CScriptBlock& element) {
    const CAttributes a(element);
    CLayerProperties p;
    p.left = a.optionalFloat("left");
    p.top = a.optionalFloat("top");
    if (auto alpha = a.optionalFloat("alpha")) p.alpha = *alpha / 255.0f;
    p.anchorX = a.optionalFloat("anchorx");
    p.anchorY = a.optionalFloat("anchory");
    p.rotate = a.optionalFloat("rotate");
    if (auto scale = a.optionalFloat("xscale")) p.xScale = *scale / 100.0f;
    if (auto scale = a.optionalFloat("yscale")) p.yScale = *scale / 100.0f;
    p.reverseX = a.optionalFlag("reversex");
    p.reverseY = a.optionalFlag("reversey");
    p.visible = a.optionalFlag("visible");
    // "left,top,width,height"; anything but four parts is ignored.
    if (auto clip = FourNumbers(a.text("clip"), false))
        p.clip = TRect<float>::FromSize((*clip)[0], (*clip)[1], (*clip)[2], (*clip)[3]);
    const std::string_view mode = a.text("layermode");
    if (mode == "normal")
        p.layerMode = IDisplayObject::MODE_NORMAL;
    else if (mode == "add")
        p.layerMode = IDisplayObject::MODE_ADD;
    else if (mode == "screen")
        p.layerMode = IDisplayObject::MODE_SCREEN;
    else if (mode == "multiply")
        p.layerMode = IDisplayObject::MODE_MULTIPLY;
    return p;
}

CPixelEdit PixelEdit(const CScriptBlock& element) {
    const CAttributes a(element);
    CPixelEdit edit;
    const std::string_view mode = a.text("mode");
    const std::pair<const char*, int> modes[] = {
        {"negative", CPixelEdit::MODE_NEGATIVE}, {"gray", CPixelEdit::MODE_GRAY},
        {"sepia", CPixelEdit::MODE_SEPIA},       {"add", CPixelEdit::MODE_ADD},
        {"multiply", CPixelEdit::MODE_MULTIPLY}, {"blend", CPixelEdit::MODE_BLEND},
    };
    for (const auto& [name, value] : modes)
        if (mode == name) edit.mode = value;
    edit.color = a.colour("color");
    edit.file = a.string("file");
    edit.left = a.integer("left");
    edit.top = a.integer("top");
    return edit;
}

}  // namespace tags

void CutLayerTransition(CSolvane& engine) {
    std::shared_ptr<CLayerTagState>& state = engine.layerTagState();
    if (!state) return;
    ++state->transitionSerial;
    CTweenRegistry& registry = engine.tweens();
    if (state->transitionWatch != 0) registry.Stop(state->transitionWatch);
    // The stage's tween takes its final value and ends the transition itself.
    if (state->transitionTween != 0) registry.Finish(state->transitionTween);
    state->transitionTween = state->transitionWatch = 0;
    if (engine.stage() && engine.stage()->GetTransitionState() != CStage::TRANSITION_NONE)
        engine.stage()->EndTransition();
}

void SuspendLayerDrags(CSolvane& engine, bool suspend) {
    SolvaneLayerPtr root = Root(engine);
    if (!root) return;
    // The cover keeps its own suspension until it goes.
    root->SuspendDrag(suspend || engine.avoid.on);
}

bool BeginResetTransition(CSolvane& engine) {
    if (!Root(engine)) return true;
    const int tween = engine.stage()->BeginCrossFade(RESET_TRANSITION_MS);
    if (tween == 0) return true;
    WatchTransition(engine, tween, RESET_TRANSITION_MS, CSolvane::TRANSITION);
    return false;
}

void ShowCover(CSolvane& engine, bool on) {
    SolvaneLayerPtr root = Root(engine);
    if (!root) return;
    CStage& stage = *engine.stage();
    // Layers under the cover must not move while nobody can see them; a hidden screen keeps
    // them still after the cover goes.
    root->SuspendDrag(on || engine.status() == CSolvane::HIDDEN);
    if (!on) {
        stage.SetTopOverlay(nullptr);
        return;
    }
    TImages images;
    images.image = CSurfaceUse::Acquire(*stage.GetSurfaceManager(), engine.avoid.cover);
    if (!images.image) {
        // The screen still counts as covered: events stay ignored and sound muted.
        engine.log(2, "the cover image \"%s\" cannot be used", engine.avoid.cover.c_str());
        return;
    }
    LayerPtr surface = MakeSurfaceLayer(engine, images);
    if (!surface) return;
    // The layer gives the image back to the cache when the cover goes.
    auto cover = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                 std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                 stage.GetSurfaceManager());
    images.handOver();
    cover->Commit();
    stage.SetTopOverlay(cover);
}

void ReplayLayerRecords(CSolvane& engine) {
    // A copy: the replayed tags must not change the records they come from, and a tag that
    // failed while replaying must not cut the walk short.
    const CLayerRecords::Map records = LayerTagState(engine).records.all();
    for (const auto& [path, list] : records) {
        for (const CScriptBlock& element : list) {
            CScriptBlock copy(element);
            engine.execTag(true, copy);
        }
    }
}

void ResetLayerTags(CSolvane& engine) {
    std::shared_ptr<CLayerTagState>& state = engine.layerTagState();
    if (!state) return;
    state->queue.reset();
    state->collected.clear();
    state->musicFinishHandler = CScriptBlock();
    state->soundFinishHandlers.clear();
}

void RegisterLayerTags(CTagTable& table) {
    table.add("lyc", Lyc);
    table.add("lydel", Lydel);
    table.add("animedel", Lydel);
    table.add("lyprop", Lyprop);
    table.add("lyevent", Lyevent);
    table.add("lydrag", Lydrag);
    table.add("lyedit", Lyedit);
    table.add("lysave", Lysave);
    table.add("lytween", Lytween);
    table.add("lytweendel", Lytweendel);
    table.add("tweenset", Tweenset);
    table.add("/tweenset", EndTweenset);
    table.add("anime", Anime);
    table.add("flip", Flip);
    table.add("trans", Trans);
    table.add("takess", Takess);
    table.add("savess", Savess);
    AddPointerHandlerTags<ILayer::EVENT_CLICK>(table, "click");
    AddPointerHandlerTags<ILayer::EVENT_ROLLOVER>(table, "rollover");
    AddPointerHandlerTags<ILayer::EVENT_ROLLOUT>(table, "rollout");
    AddPointerHandlerTags<ILayer::EVENT_DRAGIN>(table, "dragin");
    AddPointerHandlerTags<ILayer::EVENT_DRAG>(table, "drag");
    AddPointerHandlerTags<ILayer::EVENT_DRAGOUT>(table, "dragout");
    table.add("setonpush", SetOnPush);
    table.add("delonpush", DelOnPush);
    table.add("setonsoundfinish", SetOnSoundFinish);
    table.add("delonsoundfinish", DelOnSoundFinish);
    AddStateHandlerTags<CSolvane::ON_AUTOMODE_IN>(table, "automodein");
    AddStateHandlerTags<CSolvane::ON_AUTOMODE_OUT>(table, "automodeout");
    AddStateHandlerTags<CSolvane::ON_COMMANDSKIP_IN>(table, "commandskipin");
    AddStateHandlerTags<CSolvane::ON_COMMANDSKIP_OUT>(table, "commandskipout");
    AddStateHandlerTags<CSolvane::ON_CONTROLSKIP_IN>(table, "controlskipin");
    AddStateHandlerTags<CSolvane::ON_CONTROLSKIP_OUT>(table, "controlskipout");
    AddStateHandlerTags<CSolvane::ON_HIDE_IN>(table, "hidein");
    AddStateHandlerTags<CSolvane::ON_HIDE_OUT>(table, "hideout");
    AddStateHandlerTags<CSolvane::ON_BACKLOG_IN>(table, "backlogin");
    AddStateHandlerTags<CSolvane::ON_BACKLOG_OUT>(table, "backlogout");
    AddStateHandlerTags<CSolvane::ON_WINDOW_BUTTON>(table, "windowbutton");
    AddStateHandlerTags<CSolvane::ON_DIRECTION_CHANGE>(table, "dirchg");
    table.add("slider", Slider);
    table.add("uidel", Uidel);
}

}  // namespace solvane
