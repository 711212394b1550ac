// The layer container: bodies and children in two states, copy-on-write, commit, the child order,
// the change summary and the off-screen rendering of containers.
#include "display/LayerSet.h"

#include <algorithm>
#include <cmath>

namespace solvane {

namespace {

// A numeric name split into its sign and its digits without leading zeros.
struct TNumber {
    bool negative = false;
    std::string_view magnitude;
};

TNumber ParseNumeric(std::string_view name) {
    TNumber n;
    if (!name.empty() && name[0] == '-') {
        n.negative = true;
        name.remove_prefix(1);
    }
    size_t zeros = 0;
    while (zeros < name.size() && name[zeros] == '0')
        ++zeros;
    n.magnitude = name.substr(zeros);
    // Also reached for "-", "", "0" and "000": each becomes a non-negative empty magnitude, so all
    // of them are equal in value.
    if (n.magnitude.empty()) n.negative = false;  // -0 is 0
    return n;
}

// Neither magnitude has leading zeros, so a longer digit string is always the larger value. Only
// equal lengths need the byte comparison, where digit order matches value order. "99" against
// "100" gives -1 from the lengths alone.
int CompareMagnitude(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Turns std::string_view::compare, whose result may be any negative or positive int, into -1, 0 or
// 1.
int CompareBytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// 0: a non-numeric name below "-", 1: numeric, 2: any other name.
int Group(std::string_view name) {
    // The empty name and "-" pass IsNumeric, so they sit in the numeric block.
    if (CChildNameLess::IsNumeric(name)) return 1;
    // Plain byte order against "-": " x" and "+a" fall in group 0, while "1a", ".x" and letters
    // fall in group 2.
    return name < std::string_view("-") ? 0 : 2;
}

}  // namespace

// Every character after an optional leading '-' must be an ASCII digit. There is no length limit
// and no digit is required, so "", "-" and "-000" are numeric while "--1" and "1-" are not.
bool CChildNameLess::IsNumeric(std::string_view name) {
    size_t i = (!name.empty() && name[0] == '-') ? 1 : 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

// Groups decide first, and inside group 0 or 2 plain byte order rules. Numeric names compare by
// sign, then by magnitude (reversed for negatives, so "-12" < "-5"). A tie in value falls back to
// the bytes: "01" < "1" because '0' < '1'.
int CChildNameLess::Compare(std::string_view a, std::string_view b) {
    int ga = Group(a);
    int gb = Group(b);
    if (ga != gb) return ga < gb ? -1 : 1;
    if (ga != 1) return CompareBytes(a, b);
    TNumber na = ParseNumeric(a);
    TNumber nb = ParseNumeric(b);
    // A non-negative name outranks every negative one. ParseNumeric made "-0" non-negative, so it
    // ties with "0" here.
    if (na.negative != nb.negative) return na.negative ? -1 : 1;
    int c = CompareMagnitude(na.magnitude, nb.magnitude);
    if (na.negative) c = -c;
    if (c != 0) return c;
    // Same value, different spelling: "-0" sorts before "0" because '-' < '0'.
    return CompareBytes(a, b);
}

// --- path helpers ---------------------------------------------------------------------------

bool CLayerSet::SplitPath(std::string_view path, MULTIBYTE mode, std::string_view& first,
                          std::string_view& rest) {
    // Steps by characters, not bytes, so a '.' byte inside a multibyte character is passed over.
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            first = path.substr(0, i);
            rest = path.substr(i + 1);
            return true;
        }
        size_t n = CharLength(mode, path.data() + i, path.size() - i);
        // A length of 0 still advances one byte, so the loop always ends.
        i += n == 0 ? 1 : n;
    }
    // No separator was found: "a" gives first "a" and an empty rest. By contrast "a.b.c" returned
    // earlier with first "a" and rest "b.c", and "a." returned true with an empty rest.
    first = path;
    rest = {};
    return false;
}

// --- the container body ---------------------------------------------------------------------

IDisplayObject* CLayerSet::CPropertyHolder::Clone(bool copyState) const {
    // With state, this holder is copied with its transform properties and owner; without, a fresh
    // holder is made for the same owner. Either way the copy draws the same CLayerSet's children.
    return copyState ? new CPropertyHolder(*this) : new CPropertyHolder(m_owner);
}

void CLayerSet::CPropertyHolder::OnUpdate(const CMatrix2D& world, float opacity, int /*dirty*/) {
    // A container body has no picture of its own: updating it means updating the owner's children
    // under this body's world matrix and opacity.
    m_owner->UpdateChildren(world, opacity);
}

void CLayerSet::CPropertyHolder::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    // Drawing goes to the owner too, which chooses between the off-screen path and a direct walk.
    m_owner->DrawChildren(world, opacity);
}

void CLayerSet::CPropertyHolder::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                               bool alreadyLocal) {
    CMatrix2D local = m;
    // When the caller has not yet applied this body's transform, it is applied to a copy, so the
    // children's corners land in the parent's space.
    if (!alreadyLocal) ApplyLocalTransform(local);
    m_owner->CollectChildBounds(points, local);
}

// --- construction ---------------------------------------------------------------------------

CLayerSet::CLayerSet(DisplayContextPtr context)
    : m_context(context ? std::move(context) : std::make_shared<CDisplayContext>()) {
    // The initializer above replaces a null context with a new one, which keeps m_context non-null
    // for GetRenderer, SplitPath and SetIntermediateRender.
    Init(KIND_CONTAINER, nullptr);
}

CLayerSet::CLayerSet(DisplayContextPtr context, int kind, std::shared_ptr<IDisplayObject> body)
    : m_context(context ? std::move(context) : std::make_shared<CDisplayContext>()) {
    Init(kind, std::move(body));
}

// Both states start on slot 0, so body, content and children are shared until the first edit
// separates them.
void CLayerSet::Init(int kind, std::shared_ptr<IDisplayObject> body) {
    if (kind == KIND_SURFACE) {
        // A surface body must also be an ILayer. Its content is the same object seen through that
        // interface, kept in the parallel m_contents slot.
        LayerPtr content = std::dynamic_pointer_cast<ILayer>(body);
        if (content) {
            m_kind = KIND_SURFACE;
            m_bodies[0] = std::move(body);
            m_contents[0] = std::move(content);
            return;
        }
        // A body that is no layer is handled by the display branch below.
        kind = KIND_DISPLAY;
    }
    if (kind == KIND_DISPLAY) {
        m_kind = KIND_DISPLAY;
        // No m_contents entry is set, so kind 1 answers the content getters with defaults.
        m_bodies[0] = body ? std::move(body) : std::make_shared<CDisplayObject>();
        return;
    }
    m_kind = KIND_CONTAINER;
    // Containers ignore any given body and make a holder that points back to this object.
    m_bodies[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::~CLayerSet() {
    // Each child's holder list stores this raw pointer. Clearing both maps through MapClear
    // removes it, so no child later calls NoteChangeBelow on a destroyed container.
    MapClear(m_children[0]);
    MapClear(m_children[1]);
}

IDisplayObject* CLayerSet::Clone(bool copyState) const {
    // The copy is always built as an empty container, whatever kind this layer is.
    auto* copy = new CLayerSet(m_context);
    if (copyState) {
        // The properties go to the copy's slot 0 body, which is at this point both its current and
        // its pending body.
        CopyPropertiesTo(*copy->m_bodies[0]);
        ShareChildrenWith(*copy);
    }
    return copy;
}

void CLayerSet::CopyPropertiesTo(IDisplayObject& target) const {
    // Reads the current body only: pending edits not yet committed are not copied.
    const IDisplayObject& b = CurrentBody();
    target.SetLeft(b.GetLeft());
    target.SetTop(b.GetTop());
    target.SetAlpha(b.GetAlpha());
    target.SetAnchorX(b.GetAnchorX());
    target.SetAnchorY(b.GetAnchorY());
    target.SetXScale(b.GetXScale());
    target.SetYScale(b.GetYScale());
    target.SetRotate(b.GetRotate());
    target.SetReverseX(b.GetReverseX());
    target.SetReverseY(b.GetReverseY());
    target.SetClip(b.GetClip());
    target.SetLayerMode(b.GetLayerMode());
    target.SetVisible(b.GetVisible());
}

void CLayerSet::ShareChildrenWith(CLayerSet& copy) const {
    if (m_kind != KIND_CONTAINER || copy.m_kind != KIND_CONTAINER) return;
    // The copy was just built, so its pending slot is also its current one. Inserting through
    // MapInsert registers the copy as a holder of each shared child.
    ChildMap& dest = copy.m_children[copy.m_pendingChildren];
    for (const auto& [name, child] : GetCurrentChildren())
        copy.MapInsert(dest, name, child);
}

// --- holders and the change summary ---------------------------------------------------------

void CLayerSet::AddHolder(CLayerSet* holder) {
    // A holder appears once, with a count of the map entries it has for this layer. A child kept
    // in both the current and the pending map of one container counts 2 there.
    for (auto& h : m_holders) {
        if (h.first == holder) {
            ++h.second;
            return;
        }
    }
    m_holders.emplace_back(holder, 1);
}

void CLayerSet::RemoveHolder(CLayerSet* holder) {
    for (size_t i = 0; i < m_holders.size(); ++i) {
        if (m_holders[i].first != holder) continue;
        // Only the last entry removed drops the holder: from a count of 2, one call leaves 1. An
        // unknown holder is ignored.
        if (--m_holders[i].second <= 0) m_holders.erase(m_holders.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void CLayerSet::Adopt(ILayer* child) {
    // Only layer sets track their holders; other ILayer children are not told.
    if (auto* set = dynamic_cast<CLayerSet*>(child)) set->AddHolder(this);
}

void CLayerSet::Disown(ILayer* child) {
    if (auto* set = dynamic_cast<CLayerSet*>(child)) set->RemoveHolder(this);
}

void CLayerSet::MapInsert(ChildMap& map, const std::string& name, const LayerPtr& layer) {
    auto it = map.find(name);
    if (it != map.end()) {
        // The same layer again under the same name changes nothing, so the holder counts do not
        // grow.
        if (it->second == layer) return;
        // A different layer replaces the old one, which loses this holder before the new one gains
        // it.
        Disown(it->second.get());
        it->second = layer;
    } else {
        map.emplace(name, layer);
    }
    Adopt(layer.get());
    // Any real insert makes this map's cached ordered list stale.
    Reordered(map);
}

void CLayerSet::MapErase(ChildMap& map, ChildMap::iterator it) {
    // The entry goes first: the child may die with it.
    LayerPtr keep = std::move(it->second);
    map.erase(it);
    // Disown works through keep, which holds the child alive for the call; the child may be
    // destroyed when keep goes out of scope.
    Disown(keep.get());
    Reordered(map);
}

void CLayerSet::MapClear(ChildMap& map) {
    if (map.empty()) return;
    // Swapped out first, so the map is already empty while its children are disowned and, when old
    // is destroyed at return, possibly deleted.
    ChildMap old;
    old.swap(map);
    for (auto& [name, child] : old)
        Disown(child.get());
    // Resets the cached list of the now empty slot.
    Reordered(map);
}

void CLayerSet::Reordered(const ChildMap& map) {
    // The slot is found by the map's address; any map that is not m_children[0] counts as slot 1.
    m_ordered[&map == &m_children[0] ? 0 : 1].reset();
}

std::shared_ptr<const CLayerSet::OrderedChildren> CLayerSet::Ordered(int slot) {
    auto& ordered = m_ordered[slot];
    // Built on the first walk after an edit. Each entry keeps a shared reference to its child and,
    // for layer sets, a pointer that reaches their pending passes without a cast every frame.
    if (!ordered) {
        auto made = std::make_shared<OrderedChildren>();
        made->reserve(m_children[slot].size());
        for (const auto& [name, child] : m_children[slot]) {
            made->push_back({child, dynamic_cast<CLayerSet*>(child.get())});
        }
        ordered = std::move(made);
    }
    // Returned as a shared pointer, so a walk keeps its list even if an edit resets the slot
    // meanwhile.
    return ordered;
}

void CLayerSet::MarkChanged(int states) {
    // Recorded for this layer, then reported upward: each holder notes it as a change below
    // itself.
    m_changedSinceDrawn |= states;
    for (auto& h : m_holders)
        h.first->NoteChangeBelow(states);
}

void CLayerSet::NoteChangeBelow(int states) {
    // Only bits not yet set travel further. With m_changedBelow at 1 and states 3, fresh is 2, so
    // only CHANGED_CURRENT is recorded and passed on. Once both bits are set, changes below stop
    // here until a draw clears them.
    int fresh = states & ~m_changedBelow;
    if (fresh == 0) return;  // the holders heard of it already
    m_changedBelow |= fresh;
    // Continues to this layer's own holders, so the climb ends at the first ancestor that already
    // knew.
    MarkChanged(fresh);
}

bool CLayerSet::IsChanged(bool pending) const {
    return (m_changedBelow & (pending ? CHANGED_PENDING : CHANGED_CURRENT)) != 0;
}

bool CLayerSet::IsChangedSinceDrawn(bool pending) const {
    return (m_changedSinceDrawn & (pending ? CHANGED_PENDING : CHANGED_CURRENT)) != 0;
}

// --- forwarding to the bodies ---------------------------------------------------------------

template <typename Apply>
void CLayerSet::ForEachBody(Apply apply) {
    // The current body is always applied. The pending body is applied only when it is a separate
    // object, so a shared body is never set twice.
    bool changed = apply(*m_bodies[m_currentBody]);
    // apply is called first, so it still runs when the current body has already reported a change.
    if (!BodiesShared()) changed = apply(*m_bodies[m_pendingBody]) || changed;
    // A change in either body counts for both states.
    if (changed) MarkChanged(CHANGED_BOTH);
}

template <typename Apply>
void CLayerSet::ForEachContent(Apply apply) {
    // Only kind 2 has content; for other kinds every content setter does nothing.
    if (m_kind != KIND_SURFACE) return;
    bool changed = apply(*m_contents[m_currentBody]);
    if (!BodiesShared()) changed = apply(*m_contents[m_pendingBody]) || changed;
    if (changed) MarkChanged(CHANGED_BOTH);
}

// Sets a property and tells whether the stored value moved (a tween setting the same value every
// frame must not make containers re-render).
#define SOLVANE_FORWARD_SETTER(NAME, TYPE)     \
    void CLayerSet::Set##NAME(TYPE v) {        \
        ForEachBody([&](IDisplayObject& b) {   \
            auto before = b.Get##NAME();       \
            b.Set##NAME(v);                    \
            return !(b.Get##NAME() == before); \
        });                                    \
    }

// Each expansion defines a setter that goes through ForEachBody. The value is compared after
// setting, so a body that clamps or rounds counts as changed only if its stored value differs.
SOLVANE_FORWARD_SETTER(Left, float)
SOLVANE_FORWARD_SETTER(Top, float)
SOLVANE_FORWARD_SETTER(Alpha, float)
SOLVANE_FORWARD_SETTER(AnchorX, float)
SOLVANE_FORWARD_SETTER(AnchorY, float)
SOLVANE_FORWARD_SETTER(XScale, float)
SOLVANE_FORWARD_SETTER(YScale, float)
SOLVANE_FORWARD_SETTER(Rotate, float)
SOLVANE_FORWARD_SETTER(ReverseX, bool)
SOLVANE_FORWARD_SETTER(ReverseY, bool)
SOLVANE_FORWARD_SETTER(LayerMode, int)
SOLVANE_FORWARD_SETTER(Visible, bool)

#undef SOLVANE_FORWARD_SETTER

void CLayerSet::SetClip(const TRect<float>& v) {
    ForEachBody([&](IDisplayObject& b) {
        TRect<float> before = b.GetClip();
        b.SetClip(v);
        return !(b.GetClip() == before);
    });
}

void CLayerSet::MarkDirty(int bits) {
    ForEachBody([&](IDisplayObject& b) {
        b.MarkDirty(bits);
        // Any non-zero bits count as a change, whether or not the body had them already.
        return bits != 0;
    });
}

void CLayerSet::Update(const CMatrix2D& parent, float parentOpacity) {
    // Held for the pass: an event handler may commit or delete this layer's body meanwhile.
    std::shared_ptr<IDisplayObject> body = m_bodies[m_drawingPending ? m_pendingBody : m_currentBody];
    body->Update(parent, parentOpacity);
    // What a body changes on its own during its update, unseen by this layer's setters: a display
    // body (an animation, a slider, typing text, a video) marks its appearance dirty when its
    // picture moves on, a dragged surface moves. That mark is what tells the containers above,
    // and so the stage, which draws a frame only when something changed. Only a body that is
    // drawn counts: a draw never clears the appearance bit of a hidden or transparent one, which
    // would otherwise claim a change every frame; showing it again goes through this layer's
    // setters or a commit, which mark it.
    const int own = m_kind == KIND_DISPLAY   ? DIRTY_MATRIX | DIRTY_APPEARANCE
                    : m_kind == KIND_SURFACE ? DIRTY_MATRIX
                                             : 0;
    // Containers have own = 0 and never pass this test; their changes climb through WalkChildren,
    // the setters and commits. For example, a visible display body with DIRTY_APPEARANCE set,
    // scales 1 and 1, alpha 1 and parent opacity 1 marks the state being updated.
    if ((body->GetDirty() & own) != 0 && body->GetVisible() && body->GetXScale() > 0 &&
        body->GetYScale() > 0 && body->GetAlpha() * parentOpacity >= CDisplayObject::MIN_OPACITY) {
        MarkChanged(m_drawingPending ? CHANGED_PENDING : CHANGED_CURRENT);
    }
}

void CLayerSet::Draw(const CMatrix2D& parent, float parentOpacity) {
    // The state is chosen as in Update, and the held pointer keeps the body alive through the
    // draw.
    std::shared_ptr<IDisplayObject> body = m_bodies[m_drawingPending ? m_pendingBody : m_currentBody];
    // Cleared before drawing, so that a change made while drawing is kept for the next frame.
    m_changedSinceDrawn &= ~(m_drawingPending ? CHANGED_PENDING : CHANGED_CURRENT);
    body->Draw(parent, parentOpacity);
}

void CLayerSet::UpdatePending(const CMatrix2D& parent, float parentOpacity) {
    // The flag is saved and restored rather than cleared, so a pending pass nested in another
    // pending pass returns to the right mode.
    bool saved = m_drawingPending;
    m_drawingPending = true;
    Update(parent, parentOpacity);
    m_drawingPending = saved;
}

void CLayerSet::DrawPending(const CMatrix2D& parent, float parentOpacity) {
    bool saved = m_drawingPending;
    m_drawingPending = true;
    Draw(parent, parentOpacity);
    m_drawingPending = saved;
}

void CLayerSet::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m, bool alreadyLocal) {
    m_bodies[m_drawingPending ? m_pendingBody : m_currentBody]->CollectBounds(points, m, alreadyLocal);
}

void CLayerSet::CollectPendingBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                     bool alreadyLocal) {
    bool saved = m_drawingPending;
    m_drawingPending = true;
    CollectBounds(points, m, alreadyLocal);
    m_drawingPending = saved;
}

// --- forwarding to the content --------------------------------------------------------------

SurfacePtr CLayerSet::GetImage() const {
    // A container answers with its off-screen image while intermediate rendering is on. Every
    // content getter reads the current state only.
    if (m_kind == KIND_SURFACE) return m_contents[m_currentBody]->GetImage();
    if (m_kind == KIND_CONTAINER && m_currentTarget) return m_currentTarget->GetImage();
    return nullptr;
}

SurfacePtr CLayerSet::GetMask() const {
    if (m_kind == KIND_SURFACE) return m_contents[m_currentBody]->GetMask();
    // The container mask is the one that sizes and masks the off-screen image; it is stored even
    // while intermediate rendering is off.
    if (m_kind == KIND_CONTAINER) return m_intermediateMask;
    return nullptr;
}

int CLayerSet::GetColorKey() const {
    return m_kind == KIND_SURFACE ? m_contents[m_currentBody]->GetColorKey() : 0;
}

void CLayerSet::GetRuleParams(int& vague, int& position) const {
    if (m_kind == KIND_SURFACE) {
        m_contents[m_currentBody]->GetRuleParams(vague, position);
        return;
    }
    // The defaults for kinds 0 and 1.
    vague = -1;
    position = 0;
}

int CLayerSet::GetClickThreshold() const {
    return m_kind == KIND_SURFACE ? m_contents[m_currentBody]->GetClickThreshold() : 0;
}

bool CLayerSet::GetDraggable() const {
    return m_kind == KIND_SURFACE && m_contents[m_currentBody]->GetDraggable();
}

TRect<float> CLayerSet::GetDragArea() const {
    return m_kind == KIND_SURFACE ? m_contents[m_currentBody]->GetDragArea() : TRect<float>();
}

ILayer::EventHandler CLayerSet::GetEventHandler(int event) const {
    return m_kind == KIND_SURFACE ? m_contents[m_currentBody]->GetEventHandler(event) : EventHandler();
}

bool CLayerSet::GetEventEnabled(int event) const {
    return m_kind == KIND_SURFACE && m_contents[m_currentBody]->GetEventEnabled(event);
}

void CLayerSet::SetImage(const SurfacePtr& image) {
    ForEachContent([&](ILayer& c) {
        c.SetImage(image);
        // Always counted as a change: the images are not compared.
        return true;
    });
}

void CLayerSet::SetMask(const SurfacePtr& mask) {
    if (m_kind == KIND_CONTAINER) {
        // The same mask object again: nothing changes and nothing re-renders.
        if (mask == m_intermediateMask) return;
        m_intermediateMask = mask;
        // A new mask changes the image's size and masking, so the off-screen images of both states
        // must be rebuilt.
        m_validity = 0;
        MarkChanged(CHANGED_BOTH);
        return;
    }
    ForEachContent([&](ILayer& c) {
        SurfacePtr before = c.GetMask();
        c.SetMask(mask);
        return c.GetMask() != before;
    });
}

void CLayerSet::SetColorKey(int key) {
    ForEachContent([&](ILayer& c) {
        int before = c.GetColorKey();
        c.SetColorKey(key);
        return c.GetColorKey() != before;
    });
}

void CLayerSet::SetRuleParams(int vague, int position) {
    ForEachContent([&](ILayer& c) {
        c.SetRuleParams(vague, position);
        // Counted as a change without comparing.
        return true;
    });
}

// Pointer settings do not change the picture: nobody needs to hear of them.
void CLayerSet::SetClickThreshold(int threshold) {
    ForEachContent([&](ILayer& c) {
        c.SetClickThreshold(threshold);
        return false;
    });
}

void CLayerSet::SetDraggable(bool draggable) {
    ForEachContent([&](ILayer& c) {
        c.SetDraggable(draggable);
        return false;
    });
}

void CLayerSet::SetDragArea(const TRect<float>& area) {
    ForEachContent([&](ILayer& c) {
        c.SetDragArea(area);
        return false;
    });
}

void CLayerSet::SetEventHandler(int event, EventHandler handler) {
    ForEachContent([&](ILayer& c) {
        c.SetEventHandler(event, handler);
        return false;
    });
}

void CLayerSet::SetEventEnabled(int event, bool enabled) {
    ForEachContent([&](ILayer& c) {
        c.SetEventEnabled(event, enabled);
        return false;
    });
}

void CLayerSet::BeginDrag() {
    ForEachContent([&](ILayer& c) {
        c.BeginDrag();
        return false;
    });
}

// --- editing --------------------------------------------------------------------------------

std::shared_ptr<IDisplayObject> CLayerSet::GetEditableBody() {
    // Copy-on-write: only the first edit after a commit clones, and later edits get the same
    // pending body.
    if (BodiesShared()) {
        const int other = 1 - m_currentBody;
        std::shared_ptr<IDisplayObject> copy(m_bodies[m_currentBody]->Clone(true));
        LayerPtr content;
        if (copy && m_kind == KIND_SURFACE) {
            content = std::dynamic_pointer_cast<ILayer>(copy);
            // A surface clone that is no ILayer is dropped, so kind 2 never ends up with a body
            // that lacks its content.
            if (!content) copy.reset();
        }
        // A body that cannot be copied stays shared: edits then show at once, which beats none.
        if (copy) {
            m_bodies[other] = std::move(copy);
            m_contents[other] = std::move(content);
            m_pendingBody = other;
        }
    }
    // Marked even when nothing was separated, because the caller is about to edit the pending
    // body.
    MarkChanged(CHANGED_PENDING);
    return m_bodies[m_pendingBody];
}

void CLayerSet::SeparatePendingChildren() {
    // Already separate: the pending map is edited in place.
    if (m_currentChildren != m_pendingChildren) return;
    const int other = 1 - m_currentChildren;
    ChildMap& dest = m_children[other];
    // Emptied first, so only the current children end up in the new pending map.
    MapClear(dest);
    for (const auto& [name, child] : m_children[m_currentChildren])
        MapInsert(dest, name, child);
    m_pendingChildren = other;
}

LayerPtr CLayerSet::FindLayer(std::string_view path) const {
    return FindLayerAt(path, 0);
}

LayerPtr CLayerSet::FindLayerAt(std::string_view path, int depth) const {
    // Non-containers hold no children, and the depth check caps the recursion at MAX_PATH_DEPTH
    // levels.
    if (m_kind != KIND_CONTAINER || depth >= MAX_PATH_DEPTH) return nullptr;
    std::string_view first;
    std::string_view rest;
    const bool more = SplitPath(path, first, rest);
    const ChildMap& map = GetPendingChildren();
    // Looked up in the pending map, so layers inserted but not yet committed are found.
    auto it = map.find(std::string(first));
    if (it == map.end()) return nullptr;
    if (!more) return it->second;
    auto* set = dynamic_cast<CLayerSet*>(it->second.get());
    // A middle name that is no container ends the search with null.
    if (!set || set->m_kind != KIND_CONTAINER) return nullptr;
    return set->FindLayerAt(rest, depth + 1);
}

bool CLayerSet::SetChild(std::string_view path, const LayerPtr& layer) {
    return SetChildAt(path, layer, 0);
}

bool CLayerSet::SetChildAt(std::string_view path, const LayerPtr& layer, int depth) {
    // True means failure: a non-container, or a path that is too deep.
    if (m_kind != KIND_CONTAINER || depth >= MAX_PATH_DEPTH) return true;
    std::string_view first;
    std::string_view rest;
    const bool more = SplitPath(path, first, rest);
    const std::string name(first);
    if (more) {
        // The pending map is only read here; the maps are separated only if this level itself
        // changes.
        ChildMap& pending = m_children[m_pendingChildren];
        auto it = pending.find(name);
        LayerPtr child;
        if (it != pending.end()) {
            child = it->second;
        } else {
            // A deletion below a missing container has nothing to delete.
            if (!layer) return true;
            // The missing level becomes an empty container sharing this context. "a.b" on an empty
            // set inserts a new container "a" here and then sets "b" inside it.
            std::shared_ptr<IDisplayObject> made(Clone(false));
            child = std::dynamic_pointer_cast<ILayer>(made);
            if (!child) return true;
            SeparatePendingChildren();
            MapInsert(m_children[m_pendingChildren], name, child);
            // A new child makes the pending off-screen image stale.
            if (m_currentTarget) m_validity &= ~VALID_PENDING;
            NoteChangeBelow(CHANGED_PENDING);
        }
        auto* set = dynamic_cast<CLayerSet*>(child.get());
        // An existing middle layer that is no container refuses the rest of the path.
        if (!set || set->m_kind != KIND_CONTAINER) return true;
        return set->SetChildAt(rest, layer, depth + 1);
    }
    // Deleting a name that does not exist fails without separating the maps.
    if (!layer && GetPendingChildren().find(name) == GetPendingChildren().end()) return true;
    SeparatePendingChildren();
    ChildMap& pending = m_children[m_pendingChildren];
    if (layer) {
        MapInsert(pending, name, layer);
    } else {
        // find cannot miss here: the check above returned when a null layer named a missing entry.
        MapErase(pending, pending.find(name));
    }
    if (m_currentTarget) m_validity &= ~VALID_PENDING;
    NoteChangeBelow(CHANGED_PENDING);
    return false;
}

void CLayerSet::SetIntermediateRender(bool on) {
    if (m_kind != KIND_CONTAINER) return;
    // Already in the requested mode: nothing changes.
    if (on == (m_currentTarget != nullptr)) return;
    if (on) {
        // One target serves both states until DrawIntermediate gives the pending state its own on
        // the first pending draw.
        m_currentTarget = m_context->CreateLayer();
        m_pendingTarget = m_currentTarget;
    } else {
        m_currentTarget.reset();
        m_pendingTarget.reset();
    }
    // Both validity bits are cleared, since the new target has no image yet.
    m_validity = 0;
    MarkChanged(CHANGED_BOTH);
}

void CLayerSet::Commit() {
    // The holders of this layer are told only when something in the subtree moved to a new state.
    if (CommitAt()) MarkChanged(CHANGED_CURRENT);
}

bool CLayerSet::CommitAt() {
    bool below = false;
    if (m_kind == KIND_CONTAINER) {
        // Held: committing a child must not pull the map out from under this loop.
        std::vector<LayerPtr> children;
        children.reserve(GetPendingChildren().size());
        for (const auto& [name, child] : GetPendingChildren())
            children.push_back(child);
        for (const auto& child : children) {
            // Depth first: children switch state before this layer does, and below gathers whether
            // any of them changed.
            if (auto* set = dynamic_cast<CLayerSet*>(child.get())) below = set->CommitAt() || below;
        }
    }
    // Separate bodies mean the pending body was edited since the last commit.
    const bool bodyChanged = !BodiesShared();
    if (bodyChanged) {
        // Moved out so that OnBodyReleased sees the old body after the pending slot has become
        // current; old is dropped at the end of the block.
        std::shared_ptr<IDisplayObject> old = std::move(m_bodies[m_currentBody]);
        m_contents[m_currentBody].reset();
        // Both indices are now equal: the body is shared again until the next GetEditableBody.
        m_currentBody = m_pendingBody;
        OnBodyReleased(old);
    }
    if (m_currentChildren != m_pendingChildren) {
        // The old current map is cleared through MapClear, so its children lose one holder count.
        MapClear(m_children[m_currentChildren]);
        m_currentChildren = m_pendingChildren;
        below = true;
    }
    const bool targetChanged = m_currentTarget != m_pendingTarget;
    // After this, both states share one target again, as after SetIntermediateRender.
    m_currentTarget = m_pendingTarget;
    if (targetChanged) {
        // The pending picture becomes the current one, with whatever it still owes.
        m_changedBelow = (m_changedBelow & CHANGED_PENDING) ? CHANGED_BOTH : 0;
    } else if (below) {
        // The children switched or changed, so the current off-screen picture must be rebuilt.
        m_changedBelow |= CHANGED_CURRENT;
    }
    // A commit that changed nothing below keeps the off-screen image: a flip must not cost a
    // re-render of every container.
    if ((targetChanged || below) && m_validity != (VALID_PENDING | VALID_CURRENT)) m_validity = 0;
    return below || bodyChanged || targetChanged;
}

// --- the passes over the children -----------------------------------------------------------

void CLayerSet::WalkChildren(int slot, const CMatrix2D& m, float opacity, bool drawing, bool pending) {
    // The walk holds its own list: a handler run by a child may delete children or edit the map,
    // which replaces the list instead of changing it, and keeps every child alive till the end.
    const std::shared_ptr<const OrderedChildren> ordered = Ordered(slot);
    for (const TOrderedChild& entry : *ordered) {
        ILayer* child = entry.layer.get();
        // Only pending walks reach the pending passes of child layer sets. Other children have a
        // single state and use their ordinary passes in both walks.
        CLayerSet* set = pending ? entry.set : nullptr;
        if (drawing) {
            if (set) {
                set->DrawPending(m, opacity);
            } else {
                child->Draw(m, opacity);
            }
            continue;
        }
        if (set) {
            set->UpdatePending(m, opacity);
        } else {
            child->Update(m, opacity);
        }
        // Moved during its own update (dragged): whatever shows this container must redraw.
        if ((child->GetDirty() & DIRTY_MATRIX) && child->GetXScale() > 0 && child->GetYScale() > 0) {
            NoteChangeBelow(pending ? CHANGED_PENDING : CHANGED_CURRENT);
        }
    }
}

void CLayerSet::UpdateChildren(const CMatrix2D& world, float opacity) {
    // The state comes from the flag set by UpdatePending or DrawPending.
    const bool pending = m_drawingPending;
    WalkChildren(pending ? m_pendingChildren : m_currentChildren, world, opacity, false, pending);
}

void CLayerSet::DrawChildren(const CMatrix2D& world, float opacity) {
    const bool pending = m_drawingPending;
    if (m_currentTarget) {
        // The off-screen path clears this state's change bit itself, and only when it rebuilds.
        DrawIntermediate(world, opacity, pending);
        return;
    }
    m_changedBelow &= ~(pending ? CHANGED_PENDING : CHANGED_CURRENT);
    WalkChildren(pending ? m_pendingChildren : m_currentChildren, world, opacity, true, pending);
}

void CLayerSet::CollectChildBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m) {
    const bool pending = m_drawingPending;
    // Walks the map directly rather than the cached ordered list, since bounds do not depend on
    // order.
    const ChildMap& map = pending ? GetPendingChildren() : GetCurrentChildren();
    for (const auto& [name, child] : map) {
        // Same rule as WalkChildren: in a pending pass, layer sets report their pending bounds.
        auto* set = pending ? dynamic_cast<CLayerSet*>(child.get()) : nullptr;
        if (set) {
            set->CollectPendingBounds(points, m, false);
        } else {
            child->CollectBounds(points, m, false);
        }
    }
}

void CLayerSet::DrawIntermediate(const CMatrix2D& world, float opacity, bool pending) {
    // The first pending draw while both states share one target gives the pending state a new one.
    if (pending && m_pendingTarget == m_currentTarget) {
        // The current picture must survive the rendering of the next one.
        if (!GetRenderer()) return;
        m_pendingTarget = m_context->CreateLayer();
        m_validity &= ~VALID_PENDING;
    }
    LayerPtr target = pending ? m_pendingTarget : m_currentTarget;
    if (!target) return;
    const int validBit = pending ? VALID_PENDING : VALID_CURRENT;
    const int changedBit = pending ? CHANGED_PENDING : CHANGED_CURRENT;
    // Rebuild when this state's image was never made or was invalidated, when something below
    // changed, or when the target's own transform or appearance is dirty.
    const bool rebuild = (m_validity & validBit) == 0 || (m_changedBelow & changedBit) != 0 ||
                         (target->GetDirty() & (DIRTY_MATRIX | DIRTY_APPEARANCE)) != 0;
    if (rebuild) {
        m_validity |= validBit;
        // Cleared before the children draw, so a change made while they draw is kept for the next frame.
        m_changedBelow &= ~changedBit;
        if (!RenderIntermediate(*target, pending)) return;
    }
    // The image was drawn at opacity 1. The container's world transform and opacity are applied
    // here, when the target itself is drawn.
    target->Draw(world, opacity);
}

bool CLayerSet::RenderIntermediate(ILayer& target, bool pending) {
    // Counts every attempt, including those that end with no image.
    ++m_renders;
    float ox = 0;
    float oy = 0;
    int width = 0;
    int height = 0;
    // With a mask, the image takes the mask's size and an origin of 0,0, whatever the children's
    // extent.
    if (m_intermediateMask) {
        width = m_intermediateMask->GetWidth();
        height = m_intermediateMask->GetHeight();
    } else {
        std::vector<TPoint<float>> points;
        // The identity matrix gives the corners in this container's own child coordinates.
        CollectChildBounds(points, CMatrix2D());
        if (points.empty()) {
            target.SetImage(nullptr);
            return false;
        }
        float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
        for (const auto& p : points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        // The +1 and floor make the size cover both end points: x from 10.5 to 109.5 gives
        // floor(99 + 1) = 100 pixels with origin 10.5. Doing it in double keeps a huge float span
        // from overflowing before the check.
        const double w = std::floor(double(maxX) - double(minX) + 1);
        const double h = std::floor(double(maxY) - double(minY) + 1);
        // Non-finite or absurd bounds (a child scaled to infinity) draw nothing rather than
        // asking for memory no surface may have.
        if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > ISurface::MAX_SIDE ||
            h > ISurface::MAX_SIDE) {
            target.SetImage(nullptr);
            return false;
        }
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        ox = minX;
        oy = minY;
    }
    SurfacePtr image = target.GetImage();
    // The existing image is reused while its size still fits; otherwise a new surface is made.
    if (!image || image->GetWidth() != width || image->GetHeight() != height) {
        image = GetRenderer()->CreateSurface();
        // The second Create, without FLAG_RENDER_TARGET, is tried only when the first returns
        // true. Both returning true, or no surface at all, leaves the target empty.
        if (!image || (image->Create(width, height, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET) &&
                       image->Create(width, height, ISurface::BITS_32_ALPHA, 0))) {
            target.SetImage(nullptr);
            return false;
        }
        target.SetImage(image);
    }
    // Keeps the target's mask in step with the container's, including going back to null.
    if (target.GetMask() != m_intermediateMask) target.SetMask(m_intermediateMask);

    // The renderer's target and draw mode are saved here and restored after the walk, so the
    // caller's drawing goes on as before.
    SurfacePtr savedTarget = GetRenderer()->GetRenderTargetPtr();
    const int savedMode = GetRenderer()->GetDrawMode();
    GetRenderer()->SetRenderTarget(image);
    GetRenderer()->SetDrawMode(IGraphicsRenderer::DRAW_REPLACE);
    CMatrix2D m;
    // Shifts the children so the bounding box's top-left corner lands at pixel 0,0 of the image.
    m.Translate(-ox, -oy);
    WalkChildren(pending ? m_pendingChildren : m_currentChildren, m, 1.0f, true, pending);
    if (GetRenderer()->GetDrawMode() == IGraphicsRenderer::DRAW_REPLACE) {
        // No child drew anything: the old pixels must not show through.
        image->Lock();
        image->Clear();
        image->Unlock();
    }
    GetRenderer()->SetRenderTarget(savedTarget);
    GetRenderer()->SetDrawMode(savedMode);
    // Moved back by the origin that was subtracted, so the image shows where the children would
    // have been drawn.
    target.SetLeft(ox);
    target.SetTop(oy);
    // New pixels: any transformed copy the target keeps is stale.
    target.MarkDirty(DIRTY_APPEARANCE);
    return true;
}

}  // namespace solvane
