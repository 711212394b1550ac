// The layer and effect tags. Every tag that changes the picture also keeps the layer records up
// to date (except while a loaded save replays them), so that a save rebuilds what is on screen.
#include "script/tags/LayerTags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/Slider.h"
#include "display/SolvaneLayer.h"
#include "display/SurfaceLayer.h"
#include "display/Tween.h"
#include "input/InputBase.h"
#include "stage/Stage.h"
#include "render/SurfaceManager.h"
#include "render/image/Png.h"
#include "render/software/SurfaceOps.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/TagTable.h"
#include "script/tags/Tags.h"

namespace solvane {

CLayerTagState::CLayerTagState() = default;
CLayerTagState::~CLayerTagState() = default;

CLayerTagState& LayerTagState(CSolvane& engine) {
    std::shared_ptr<CLayerTagState>& slot = engine.layerTagState();
    if (!slot) slot = std::make_shared<CLayerTagState>();
    return *slot;
}

namespace {

using SolvaneLayerPtr = std::shared_ptr<CSolvaneLayer>;

// Screenshots and script-made surfaces larger than this on a side are refused; far beyond any
// screen, and small enough that width x height x 4 stays well inside memory.
constexpr int kMaxSide = 16384;
// Frames of one animation and tweens of one open sequence; a script looping without end stops
// growing them here.
constexpr size_t kMaxFrames = 4096;
constexpr size_t kMaxQueuedTweens = 4096;

const char* const kEventTypes[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};

// The usual decimal conversion of a fraction: the leading number, the rest ignored, 0 for none
// (and for a value that is not finite).
double Number(std::string_view text) {
    const std::string copy(text.substr(0, std::min<size_t>(text.size(), 64)));
    const char* start = copy.c_str();
    while (*start == ' ' || (*start >= '\t' && *start <= '\r'))
        ++start;
    // Only plain decimal numbers: strtod would also take hexadecimal, "inf" and "nan".
    const char* p = start;
    if (*p == '+' || *p == '-') ++p;
    if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9'))) return 0;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) return 0;
    const double value = std::strtod(start, nullptr);
    return std::isfinite(value) ? value : 0;
}

// A flag attribute: false when absent or exactly "0".
bool Flag(const CScriptBlock& block, std::string_view key) {
    std::string_view v;
    return block.find(key, v) && tags::IsOn(v);
}

// Leading hexadecimal digits as an unsigned 32-bit value; more than fit saturate.
uint32_t Hex(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = std::min<uint64_t>(value * 16 + uint64_t(digit), 0xFFFFFFFFu);
    }
    return static_cast<uint32_t>(value);
}

int Ease(std::string_view text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int32_t no = tags::AtoI(text);
        return no >= 1 && no <= EASE_INOUT_BOUNCE ? no : EASE_LINEAR;
    }
    return EaseFromName(std::string(text));
}

SolvaneLayerPtr Root(CSolvane& engine) {
    return engine.stage() ? engine.stage()->GetRoot() : nullptr;
}

// A layer of the tree by path.
SolvaneLayerPtr Find(CSolvane& engine, std::string_view id) {
    SolvaneLayerPtr root = Root(engine);
    if (!root || id.empty()) return nullptr;
    return std::dynamic_pointer_cast<CSolvaneLayer>(root->FindLayer(id));
}

// "!" is the root itself. A "~" path names a message layer's layer; there are no message layers
// in this build, so it finds nothing.
SolvaneLayerPtr Resolve(CSolvane& engine, std::string_view id) {
    if (id == "!") return Root(engine);
    if (!id.empty() && id[0] == '~') return nullptr;
    return Find(engine, id);
}

void Record(CSolvane& engine, bool ok, const CScriptBlock& block) {
    if (!ok)
        engine.log(2, "layer record of \"%s\" is full; [%s] was not recorded",
                   std::string(block.get("id")).c_str(), std::string(block.name()).c_str());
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

// Image and mask of "lyc" and "anime" frames, acquired from the surface cache; the image may
// also be made from "width", "height" and "color". Null with nothing held on failure.
struct TImages {
    SurfacePtr image;
    SurfacePtr mask;
};

bool AcquireImages(CSolvane& engine, const CScriptBlock& block, bool allowColour, TImages& out) {
    CStage& stage = *engine.stage();
    CSurfaceManager& surfaces = *stage.GetSurfaceManager();
    out.image = surfaces.Acquire(std::string(block.get("file")));
    if (!out.image) {
        if (!allowColour || !block.has("width") || !block.has("height") || !block.has("color")) return true;
        const int32_t width = tags::AtoI(block.get("width"));
        const int32_t height = tags::AtoI(block.get("height"));
        const std::string_view colour = block.get("color");
        SurfacePtr made = stage.GetRenderer()->CreateSurface();
        if (!made || width > kMaxSide || height > kMaxSide ||
            made->Create(width, height, colour.size() == 6 ? ISurface::BITS_32 : ISurface::BITS_32_ALPHA,
                         0)) {
            return true;
        }
        made->Fill(Hex(colour));
        out.image = made;
    }
    if (block.has("mask")) {
        out.mask = surfaces.Acquire(std::string(block.get("mask")));
        if (!out.mask || out.mask->GetPixelBits() != ISurface::BITS_8) {
            // Surfaces the cache did not hand out (a made image) are ignored by Release.
            surfaces.Release(out.image);
            if (out.mask) surfaces.Release(out.mask);
            out = {};
            return true;
        }
    }
    // "economize" asks the surface to drop what only editing needs; the surfaces of this build
    // keep nothing beyond their pixels, so there is nothing to drop.
    return false;
}

LayerPtr MakeSurfaceLayer(CSolvane& engine, const TImages& images) {
    LayerPtr layer = engine.stage()->GetContext()->CreateLayer();
    if (!layer) return nullptr;
    layer->SetImage(images.image);
    if (images.mask) layer->SetMask(images.mask);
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
    if (AcquireImages(engine, block, true, images)) {
        tags::Report(engine, block, tags::kFileUnusable);
        return;
    }
    LayerPtr surface = MakeSurfaceLayer(engine, images);
    if (!surface) {
        stage.GetSurfaceManager()->Release(images.image);
        if (images.mask) stage.GetSurfaceManager()->Release(images.mask);
        tags::Report(engine, block, tags::kFileUnusable);
        return;
    }
    // From here the layer holds the images and gives them back when it goes.
    auto layer = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                 std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                 stage.GetSurfaceManager());
    if (PlaceLayer(engine, id, layer, replay)) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    if (!replay) Record(engine, LayerTagState(engine).records.replace(id, block), block);
}

void Lydel(CSolvane& engine, CScriptBlock& block, bool replay) {
    DeleteLayer(engine, std::string(block.get("id")), replay);
}

// "l,t,r,b" with "\" escaping the next character; exactly four parts.
bool ParseDragArea(std::string_view text, TRect<float>& out) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text[++i];
        } else if (text[i] == ',') {
            if (parts.size() == 4) return false;
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    if (parts.size() != 4) return false;
    const float l = float(Number(parts[0])), t = float(Number(parts[1]));
    const float r = float(Number(parts[2])), b = float(Number(parts[3]));
    out = TRect<float>::FromSize(l, t, r - l + 1, b - t + 1);
    return true;
}

void Lyprop(CSolvane& engine, CScriptBlock& block, bool replay) {
    if (!Root(engine)) return;
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Resolve(engine, id);
    if (!layer) {
        tags::Report(engine, block, tags::kLayerNotFound);
        return;
    }
    layer->ApplyProperties(block);
    std::string_view v;
    if (block.find("clickablethreshold", v)) layer->SetClickThreshold(tags::AtoI(v));
    if (block.find("draggable", v)) layer->SetDraggable(tags::IsOn(v));
    TRect<float> area;
    if (block.find("dragarea", v) && ParseDragArea(v, area)) layer->SetDragArea(area);
    if (block.find("intermediate_render", v) && layer->GetKind() == CLayerSet::KIND_CONTAINER) {
        const bool on = tags::IsOn(v);
        layer->SetIntermediateRender(on);
        std::string_view maskName;
        if (on && block.find("intermediate_render_mask", maskName)) {
            // The layer holds the acquired mask from now on and gives it back itself.
            if (SurfacePtr mask = engine.stage()->GetSurfaceManager()->Acquire(std::string(maskName)))
                layer->SetMask(mask);
        }
    }
    if (block.find("alpha", v)) layer->SetRememberedAlpha(float(Number(v) / 255.0));
    if (!replay) Record(engine, LayerTagState(engine).records.merge(id, block), block);
}

// ---- pointer handlers ----

int EventType(std::string_view name) {
    for (int i = 0; i < 6; ++i)
        if (name == kEventTypes[i]) return i;
    return -1;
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

void Lyevent(CSolvane& engine, CScriptBlock& block, bool replay) {
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Find(engine, id);
    const int type = EventType(block.get("type"));
    if (!layer || type < 0) return;
    LayerTagState(engine);
    const std::string_view mode = block.get("mode");
    const bool surface = layer->GetKind() == CLayerSet::KIND_SURFACE;
    if (mode == "init") {
        const bool direct = type > 1 || Flag(block, "penetration");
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
    const std::string message = layer->EditLayerPixels(block);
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
    const double from = Number(block.get("from")) / scale;
    const double to = Number(block.get("to")) / scale;
    const int32_t delay = tags::AtoI(block.get("delay"));
    std::string_view v;
    int32_t duration = 0;
    if (block.find("time", v) || block.find("msec", v)) duration = tags::AtoI(v);
    auto tween = std::make_unique<TTween<float>>(setter, from, to, duration, delay);
    const bool queued = state.queue && state.queue->Size() < kMaxQueuedTweens;
    if (!queued) setter(static_cast<float>(from));
    tween->SetEase(Ease(block.get("ease")));
    if (block.find("loop", v)) tween->SetLoop(tags::AtoI(v));
    if (block.find("repeat", v)) tween->SetLoop(tags::AtoI(v));
    if (block.find("yoyo", v)) tween->SetYoyo(tags::AtoI(v));
    if (block.find("loopdelay", v)) tween->SetLoopDelay(tags::AtoI(v));
    const int loop = tween->GetLoop();
    const int yoyo = tween->GetYoyo();
    const bool remove = Flag(block, "delete");

    std::weak_ptr<CLayerTagState> alive = engine.layerTagState();
    CSolvane* e = &engine;
    bool sync = false;
    if (Flag(block, "sync")) {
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
    if (!frame) {
        engine.stage()->GetSurfaceManager()->Release(images.image);
        if (images.mask) engine.stage()->GetSurfaceManager()->Release(images.mask);
        return nullptr;
    }
    // The properties go onto the frame itself: a wrapper that edits its body in place and holds
    // no surfaces, so nothing is given back when it goes.
    CSolvaneLayer wrapper(engine.stage()->GetContext(), CLayerSet::KIND_SURFACE,
                          std::static_pointer_cast<IDisplayObject>(frame), nullptr);
    wrapper.SetImmediate(true);
    wrapper.ApplyProperties(block);
    return frame;
}

uint32_t FrameTime(const CScriptBlock& block) {
    const int32_t time = tags::AtoI(block.get("time"));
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
        std::string_view v;
        if (block.find("loop", v)) animation->SetLoop(tags::AtoI(v));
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
    const int32_t time = std::max(0, tags::AtoI(block.get("time")));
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
        tween = stage.BeginRuleTransition(std::string(block.get("rule")), tags::AtoI(block.get("vague")),
                                          time, message);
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
    std::string_view v;
    const int32_t width = block.find("width", v) ? tags::AtoI(v) : stage.GetLogicalWidth();
    const int32_t height = block.find("height", v) ? tags::AtoI(v) : stage.GetLogicalHeight();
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

// ---- Handler tags ----

// "setonclick" … "setondragout" install the handler of one pointer event with this element as
// the handler element; the "delon" tags remove it. Both are recorded as they come.
template <int TYPE, bool SET>
void LayerHandlerTag(CSolvane& engine, CScriptBlock& block, bool replay) {
    const std::string id(block.get("id"));
    SolvaneLayerPtr layer = Find(engine, id);
    if (!layer) return;
    LayerTagState(engine);
    if (SET) {
        const bool direct = TYPE > 1 || Flag(block, "penetration");
        layer->SetEventHandler(TYPE, LayerHandler(engine, TYPE, direct, block));
    } else {
        layer->SetEventHandler(TYPE, {});
    }
    if (!replay) Record(engine, LayerTagState(engine).records.append(id, block), block);
}

// "setonpush": "keyrepeat" absent or "0" runs once per press, anything else while held.
void SetOnPush(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const int32_t key = tags::AtoI(block.get("key"));
    if (!CInputBase::validCode(key)) return;  // no key has that code: nothing could ever run it
    const bool held = block.has("keyrepeat") && block.get("keyrepeat") != "0";
    (held ? engine.keyDownHandlers : engine.keyPushHandlers)[key] = block;
    (held ? engine.keyPushHandlers : engine.keyDownHandlers).erase(key);
}

void DelOnPush(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const int32_t key = tags::AtoI(block.get("key"));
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

// The state handlers: the element itself, or an empty one to remove it.
template <CSolvane::HANDLER_SLOT SLOT, bool SET>
void StateHandlerTag(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    engine.handlers[SLOT] = SET ? block : CScriptBlock();
}

// Each event has a "seton" tag that installs its handler and a "delon" tag that removes it.
template <int TYPE>
void AddPointerHandlerTags(CTagTable& table, const char* event) {
    table.add(std::string("seton") + event, LayerHandlerTag<TYPE, true>);
    table.add(std::string("delon") + event, LayerHandlerTag<TYPE, false>);
}

template <CSolvane::HANDLER_SLOT SLOT>
void AddStateHandlerTags(CTagTable& table, const char* event) {
    table.add(std::string("seton") + event, StateHandlerTag<SLOT, true>);
    table.add(std::string("delon") + event, StateHandlerTag<SLOT, false>);
}

// ---- Widgets ----

// "slider": a track and a knob among the system overlays, bound to an integer variable.
void Slider(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    CStage* stage = engine.stage();
    if (!stage) return;
    CUISlider::Properties properties;
    properties["x"] = float(std::strtod(std::string(block.get("x")).c_str(), nullptr));
    properties["y"] = float(std::strtod(std::string(block.get("y")).c_str(), nullptr));
    if (block.has("width")) properties["width"] = tags::AtoI(block.get("width"));
    if (block.has("height")) properties["height"] = tags::AtoI(block.get("height"));
    properties["background_path"] = std::string(block.get("background_path"));
    properties["controller_path"] = std::string(block.get("controller_path"));
    properties["var_min"] = int(tags::AtoI(block.get("var_min")));
    properties["var_max"] = int(tags::AtoI(block.get("var_max")));
    const std::string variable(block.get("var_name"));
    properties["var_now"] = int(engine.variables().getInteger(variable));
    // The slider lives in the stage, which may outlive this engine's state.
    std::weak_ptr<CLayerTagState> alive = engine.layerTagState();
    if (!alive.lock()) alive = engine.layerTagState() = std::make_shared<CLayerTagState>();
    CSolvane* e = &engine;
    properties["onslide"] = CUISlider::SlideHandler([alive, e, variable](int value) {
        if (alive.lock() && !variable.empty()) e->variables().setInteger(variable, value);
    });
    auto slider = std::make_shared<CUISlider>(stage->GetContext(), stage->GetImageLoaders());
    if (variable.empty() || slider->Configure(properties)) {
        tags::Report(engine, block, "パラメータが不足しているか、間違っています。");
        return;
    }
    stage->Overlays()[std::string(block.get("id"))] = std::make_shared<CSolvaneLayer>(
        stage->GetContext(), CLayerSet::KIND_DISPLAY, slider, stage->GetSurfaceManager());
}

void Uidel(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (CStage* stage = engine.stage()) stage->Overlays().erase(std::string(block.get("id")));
}

}  // namespace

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
    // Layers under the cover must not move while nobody can see them.
    root->SuspendDrag(on);
    if (!on) {
        stage.SetTopOverlay(nullptr);
        return;
    }
    TImages images;
    images.image = stage.GetSurfaceManager()->Acquire(engine.avoid.cover);
    if (!images.image) {
        // The screen still counts as covered: events stay ignored and sound muted.
        engine.log(2, "the cover image \"%s\" cannot be used", engine.avoid.cover.c_str());
        return;
    }
    LayerPtr surface = MakeSurfaceLayer(engine, images);
    if (!surface) {
        stage.GetSurfaceManager()->Release(images.image);
        return;
    }
    // The layer gives the image back to the cache when the cover goes.
    auto cover = std::make_shared<CSolvaneLayer>(stage.GetContext(), CLayerSet::KIND_SURFACE,
                                                 std::dynamic_pointer_cast<IDisplayObject>(surface),
                                                 stage.GetSurfaceManager());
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
