// The script-facing layer: layer properties, tween ids, drag suspension, subtree collection, pixel
// editing with private copies of cached images, and giving surfaces back to the surface cache.
#include "display/SolvaneLayer.h"

#include <algorithm>

#include "display/AnimationLayer.h"
#include "display/PixelEdit.h"
#include "display/Tween.h"
#include "render/SurfaceManager.h"

namespace solvane {

namespace {

// Adds `v` unless it is null or already present, keeping first-seen order; the linear search is
// fine for the handful of surfaces, layers or frames a layer holds.
template <typename T>
void AddOnce(std::vector<T>& out, const T& v) {
    if (v && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
}

// The images and masks a body holds: a surface layer's, or those of every animation frame.
void BodySurfaces(const IDisplayObject* body, std::vector<SurfacePtr>& out) {
    // A body that is neither a surface layer nor an animation contributes nothing.
    if (!body) return;
    if (auto* layer = dynamic_cast<const ILayer*>(body)) {
        AddOnce(out, layer->GetImage());
        AddOnce(out, layer->GetMask());
        return;
    }
    if (auto* anim = dynamic_cast<const CAnimationLayer*>(body)) {
        for (const auto& [time, frame] : anim->GetFrames()) {
            if (!frame) continue;
            AddOnce(out, frame->GetImage());
            AddOnce(out, frame->GetMask());
        }
    }
}

// Whether the pixels of a surface can be reached.
bool Lockable(ISurface& s) {
    // Lock and Unlock stay paired; a surface of height 0, or whose first row stays null while
    // locked, counts as not editable.
    s.Lock();
    const bool ok = s.GetHeight() > 0 && s.GetLine(0) != nullptr;
    s.Unlock();
    return ok;
}

}  // namespace

CSolvaneLayer::CSolvaneLayer(DisplayContextPtr context, std::shared_ptr<CSurfaceManager> surfaces)
    : CLayerSet(std::move(context)), m_surfaces(std::move(surfaces)) {}

CSolvaneLayer::CSolvaneLayer(DisplayContextPtr context, int kind, std::shared_ptr<IDisplayObject> body,
                             std::shared_ptr<CSurfaceManager> surfaces)
    : CLayerSet(std::move(context), kind, std::move(body)), m_surfaces(std::move(surfaces)) {}

// Tweens are stopped before the surfaces go; HeldSurfaces lists a surface shared by both states
// once, so each distinct surface is released exactly once.
CSolvaneLayer::~CSolvaneLayer() {
    StopTweens();
    if (!m_surfaces) return;
    std::vector<SurfacePtr> held;
    HeldSurfaces(held);
    for (const auto& s : held)
        m_surfaces->Release(s);
}

// Without state the copy starts empty; with state it takes this layer's properties on its current
// body and shares the children.
IDisplayObject* CSolvaneLayer::Clone(bool copyState) const {
    auto* copy = new CSolvaneLayer(GetContext(), m_surfaces);
    if (copyState) {
        CopyPropertiesTo(*copy->GetCurrentBody());
        ShareChildrenWith(*copy);
    }
    return copy;
}

// With the immediate flag, edits land on the current body itself, and both states are marked
// changed so the edit is seen at once.
std::shared_ptr<IDisplayObject> CSolvaneLayer::GetEditableBody() {
    if (!m_immediate) return CLayerSet::GetEditableBody();
    MarkChanged(CHANGED_BOTH);
    return GetCurrentBody();
}

// Children of both states are gathered first, each once, so a child present in both is set once
// and no child map is walked while children act.
void CSolvaneLayer::SetEventEnabled(int event, bool enabled) {
    if (GetKind() != KIND_CONTAINER) {
        CLayerSet::SetEventEnabled(event, enabled);
        return;
    }
    std::vector<LayerPtr> children;
    for (const auto& [name, child] : GetCurrentChildren())
        AddOnce(children, child);
    for (const auto& [name, child] : GetPendingChildren())
        AddOnce(children, child);
    for (const auto& child : children)
        child->SetEventEnabled(event, enabled);
}

// A container holds only its own mask; every other kind holds what its current and pending bodies
// hold.
void CSolvaneLayer::HeldSurfaces(std::vector<SurfacePtr>& out) const {
    switch (GetKind()) {
        case KIND_CONTAINER:
            AddOnce(out, CLayerSet::GetMask());
            break;
        default:
            BodySurfaces(GetCurrentBody().get(), out);
            BodySurfaces(GetPendingBody().get(), out);
            break;
    }
}

// Example: before {A, M}, and after the change the layer holds {B}: A and M are each released
// once; B is not touched here.
void CSolvaneLayer::ReleaseDropped(const std::vector<SurfacePtr>& before) {
    if (!m_surfaces || before.empty()) return;
    std::vector<SurfacePtr> after;
    HeldSurfaces(after);
    for (const auto& s : before) {
        if (std::find(after.begin(), after.end(), s) == after.end()) m_surfaces->Release(s);
    }
}

// The snapshot must be taken before the change, or the replaced image could no longer be found to
// give back.
void CSolvaneLayer::SetImage(const SurfacePtr& image) {
    std::vector<SurfacePtr> before;
    HeldSurfaces(before);
    CLayerSet::SetImage(image);
    ReleaseDropped(before);
}

void CSolvaneLayer::SetMask(const SurfacePtr& mask) {
    std::vector<SurfacePtr> before;
    HeldSurfaces(before);
    CLayerSet::SetMask(mask);
    ReleaseDropped(before);
}

// Only the old body's surfaces are candidates; any the remaining bodies still hold are kept.
void CSolvaneLayer::OnBodyReleased(const std::shared_ptr<IDisplayObject>& old) {
    std::vector<SurfacePtr> before;
    BodySurfaces(old.get(), before);
    ReleaseDropped(before);
}

// Example: prefix "a" and path "b.c" store the found layer under "a.b.c". An empty path collects
// only the children, under `prefix`.
void CSolvaneLayer::CollectLayers(const std::string& prefix, LayerTable& table, std::string_view path) {
    if (path.empty()) {
        CollectChildren(prefix, table, 0);
        return;
    }
    // A found layer that is not a CSolvaneLayer is stored alone, without descendants.
    LayerPtr found = FindLayer(path);
    if (!found) return;
    std::string key = prefix.empty() ? std::string(path) : prefix + "." + std::string(path);
    table[key] = found;
    if (auto* set = dynamic_cast<CSolvaneLayer*>(found.get())) set->CollectChildren(key, table, 0);
}

// MAX_PATH_DEPTH bounds the recursion. Pending children go in first; for a name present in both
// states the current child and its descendants then overwrite those keys.
void CSolvaneLayer::CollectChildren(const std::string& key, LayerTable& table, int depth) const {
    if (GetKind() != KIND_CONTAINER || depth >= MAX_PATH_DEPTH) return;
    auto collect = [&](const ChildMap& map) {
        for (const auto& [name, child] : map) {
            std::string childKey = key.empty() ? name : key + "." + name;
            if (auto* set = dynamic_cast<const CSolvaneLayer*>(child.get())) {
                set->CollectChildren(childKey, table, depth + 1);
            }
            table[std::move(childKey)] = child;
        }
    };
    collect(GetPendingChildren());
    // When both states share one child map, the second pass is skipped.
    if (&GetCurrentChildren() != &GetPendingChildren()) collect(GetCurrentChildren());
}

// Absent fields leave the body as it is.
void CSolvaneLayer::ApplyProperties(const CLayerProperties& p) {
    std::shared_ptr<IDisplayObject> body = GetEditableBody();
    IDisplayObject& b = *body;
    if (p.left) b.SetLeft(*p.left);
    if (p.top) b.SetTop(*p.top);
    if (p.alpha) b.SetAlpha(*p.alpha);
    if (p.anchorX) b.SetAnchorX(*p.anchorX);
    if (p.anchorY) b.SetAnchorY(*p.anchorY);
    if (p.rotate) b.SetRotate(*p.rotate);
    if (p.xScale) b.SetXScale(*p.xScale);
    if (p.yScale) b.SetYScale(*p.yScale);
    if (p.reverseX) b.SetReverseX(*p.reverseX);
    if (p.reverseY) b.SetReverseY(*p.reverseY);
    if (p.visible) b.SetVisible(*p.visible);
    if (p.clip) b.SetClip(*p.clip);
    if (p.layerMode) b.SetLayerMode(*p.layerMode);
}

void CSolvaneLayer::RememberTween(int id) {
    // Negative ids are ignored as well as 0.
    if (id <= 0 || std::find(m_tweens.begin(), m_tweens.end(), id) != m_tweens.end()) return;
    m_tweens.push_back(id);
}

void CSolvaneLayer::StopTweens() {
    std::vector<int> ids;
    // The list is emptied first, so ids remembered while stopping are kept for later. Without a
    // registry the ids are simply forgotten.
    ids.swap(m_tweens);
    if (CTweenRegistry* registry = GetContext()->tweens)
        for (int id : ids)
            registry->Stop(id);
}

void CSolvaneLayer::FinishTweens() {
    // Forgotten first: a completion action may start new tweens on this layer.
    std::vector<int> ids;
    ids.swap(m_tweens);
    if (CTweenRegistry* registry = GetContext()->tweens)
        for (int id : ids)
            registry->Finish(id);
}

// Example: a draggable current content is turned off and [0] set; a second suspend finds it
// already off and keeps [0]; resume turns on only [0].
void CSolvaneLayer::SuspendDrag(bool suspend) {
    if (GetKind() == KIND_CONTAINER) {
        std::vector<LayerPtr> children;
        // Only pending children, copied first, receive the call; children that are not
        // CSolvaneLayer are skipped.
        for (const auto& [name, child] : GetPendingChildren())
            children.push_back(child);
        for (const auto& child : children) {
            if (auto* set = dynamic_cast<CSolvaneLayer*>(child.get())) set->SuspendDrag(suspend);
        }
        return;
    }
    if (GetKind() != KIND_SURFACE) return;
    const LayerPtr contents[2] = {GetCurrentContent(), GetPendingContent()};
    for (int i = 0; i < 2; ++i) {
        ILayer* c = contents[i].get();
        if (!c) continue;
        if (suspend) {
            if (c->GetDraggable()) {
                c->SetDraggable(false);
                m_dragSuspended[i] = true;
            }
        } else if (m_dragSuspended[i]) {
            c->SetDraggable(true);
            m_dragSuspended[i] = false;
        }
    }
}

std::string CSolvaneLayer::EditPixels(ISurface& surface, const CPixelEdit& edit) {
    // The cache pointer is null when the layer has none.
    return solvane::EditPixels(surface, edit, m_surfaces.get());
}

std::string CSolvaneLayer::EditLayerPixels(const CPixelEdit& edit) {
    // The layers whose images are edited: the content of both states, or every animation frame.
    std::vector<std::shared_ptr<ILayer>> holders;
    // Selects the frame-specific messages.
    bool animation = false;
    if (GetKind() == KIND_SURFACE) {
        AddOnce(holders, GetCurrentContent());
        AddOnce(holders, GetPendingContent());
    } else if (GetKind() == KIND_DISPLAY) {
        // A display body that is not an animation adds no holders, which ends in kNoSurface.
        for (const auto* body : {GetCurrentBody().get(), GetPendingBody().get()}) {
            auto* anim = dynamic_cast<const CAnimationLayer*>(body);
            if (!anim) continue;
            animation = true;
            for (const auto& [time, frame] : anim->GetFrames()) {
                if (frame) AddOnce(holders, std::static_pointer_cast<ILayer>(frame));
            }
        }
    }
    if (holders.empty()) return kNoSurface;
    // Everything is checked before anything changes.
    for (const auto& h : holders) {
        SurfacePtr image = h->GetImage();
        if (!image) return animation ? kFrameWithoutSurface : kNoSurface;
        if (!Lockable(*image)) return animation ? kFrameCannotEdit : kCannotEdit;
    }

    // Taken before any swap, so the cached originals replaced below can be given back.
    std::vector<SurfacePtr> before;
    HeldSurfaces(before);
    std::vector<std::pair<SurfacePtr, SurfacePtr>> copies;  // cached original -> private copy
    for (const auto& h : holders) {
        SurfacePtr image = h->GetImage();
        // Only images the cache counts are copied; the others are edited in place, and without a
        // cache nothing is copied.
        if (!m_surfaces || m_surfaces->GetReferenceCount(image) <= 0) continue;
        SurfacePtr copy;
        // An original shared by several frames gets one copy, so those frames still share one
        // image afterwards.
        for (const auto& [original, made] : copies) {
            if (original == image) copy = made;
        }
        if (!copy) {
            copy = CopySurface(*image, GetRenderer().get());
            if (!copy) {
                // Images already swapped keep their copies; the originals they dropped are given
                // back before returning, and no pixels have changed yet.
                ReleaseDropped(before);
                return animation ? kFrameCannotEdit : kCannotEdit;
            }
            copies.emplace_back(image, copy);
        }
        // Replacing the image drops the mask; it fits the copy as it fitted the original.
        SurfacePtr mask = h->GetMask();
        h->SetImage(copy);
        h->SetMask(mask);
    }
    ReleaseDropped(before);

    // Each distinct image is edited once; a shared copy edited twice would, for example, undo a
    // negative.
    std::vector<SurfacePtr> images;
    for (const auto& h : holders)
        AddOnce(images, h->GetImage());
    std::string message;
    for (const auto& image : images) {
        message = EditPixels(*image, edit);
        // The first failure stops the loop; images edited before it keep the change.
        if (!message.empty()) break;
    }
    // Marked even on failure, since copies may already have replaced images and earlier ones may
    // be edited.
    for (const auto& h : holders)
        h->MarkDirty(DIRTY_APPEARANCE);
    MarkChanged(CHANGED_BOTH);
    return message;
}

}  // namespace solvane
