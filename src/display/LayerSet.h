// The layer container: one body, named children in a stable order, a current and a pending state
// with copy-on-write between them, and the optional off-screen (intermediate) rendering.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Multibyte.h"
#include "display/DisplayContext.h"
#include "display/DisplayObject.h"
#include "display/Layer.h"
#include "render/GraphicsRenderer.h"

namespace solvane {

// The order children are updated and drawn in. Numeric names (only digits, the first character
// may be '-'; "" and "-" count) compare by value, any length, without overflow; equal values of
// distinct spellings ("1" and "01", "0" and "-0") are told apart by their bytes, so two distinct
// names never land on one map entry. Other names compare byte by byte. Mixing the two rules
// pairwise would not be transitive ("1a" < "2" < "10" < "1a"), which a map cannot live with, so
// the numeric names form one block: non-numeric names that sort below "-" come before it, all
// others after it. Hence -1 < 9 < 10 < x.
class CChildNameLess {
public:
    bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) < 0; }
    // <0, 0 (only for equal strings), >0.
    static int Compare(std::string_view a, std::string_view b);
    static bool IsNumeric(std::string_view name);
};

class CLayerSet : public ILayer {
public:
    enum KIND { KIND_CONTAINER = 0, KIND_DISPLAY = 1, KIND_SURFACE = 2 };
    // Bits of the intermediate validity.
    enum VALIDITY { VALID_PENDING = 1, VALID_CURRENT = 2 };
    // Paths deeper than this are refused, which bounds every recursion over the tree.
    static constexpr int MAX_PATH_DEPTH = 256;

    using ChildMap = std::map<std::string, LayerPtr, CChildNameLess>;

    // The body of a container: carries the transform properties and draws the children.
    class CPropertyHolder : public CDisplayObject {
    public:
        explicit CPropertyHolder(CLayerSet* owner) : m_owner(owner) {}
        IDisplayObject* Clone(bool copyState) const override;
        void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
        void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;
        void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                           bool alreadyLocal) override;

    private:
        friend class CLayerSet;
        CLayerSet* m_owner;
    };

    // An empty container (kind 0).
    explicit CLayerSet(DisplayContextPtr context);
    // Kind 1 holds `body` as a display body (a plain display object when null); kind 2 holds a
    // surface layer, which is body and content at once (a body that is no layer makes it kind 1).
    // Any other kind gives an empty container.
    CLayerSet(DisplayContextPtr context, int kind, std::shared_ptr<IDisplayObject> body);
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;
    ~CLayerSet() override;

    // IDisplayObject: a new empty container of this class; with copyState it takes the current
    // body's transform properties and shares the current children.
    IDisplayObject* Clone(bool copyState) const override;
    void Update(const CMatrix2D& parent, float parentOpacity) override;
    void Draw(const CMatrix2D& parent, float parentOpacity) override;
    float GetLeft() const override { return CurrentBody().GetLeft(); }
    float GetTop() const override { return CurrentBody().GetTop(); }
    float GetRight() const override { return CurrentBody().GetRight(); }
    float GetBottom() const override { return CurrentBody().GetBottom(); }
    float GetWidth() const override { return CurrentBody().GetWidth(); }
    float GetHeight() const override { return CurrentBody().GetHeight(); }
    float GetAlpha() const override { return CurrentBody().GetAlpha(); }
    float GetAnchorX() const override { return CurrentBody().GetAnchorX(); }
    float GetAnchorY() const override { return CurrentBody().GetAnchorY(); }
    float GetXScale() const override { return CurrentBody().GetXScale(); }
    float GetYScale() const override { return CurrentBody().GetYScale(); }
    float GetRotate() const override { return CurrentBody().GetRotate(); }
    bool GetReverseX() const override { return CurrentBody().GetReverseX(); }
    bool GetReverseY() const override { return CurrentBody().GetReverseY(); }
    const TRect<float>& GetClip() const override { return CurrentBody().GetClip(); }
    int GetLayerMode() const override { return CurrentBody().GetLayerMode(); }
    bool GetVisible() const override { return CurrentBody().GetVisible(); }
    int GetDirty() const override { return CurrentBody().GetDirty(); }
    void SetLeft(float v) override;
    void SetTop(float v) override;
    void SetAlpha(float v) override;
    void SetAnchorX(float v) override;
    void SetAnchorY(float v) override;
    void SetXScale(float v) override;
    void SetYScale(float v) override;
    void SetRotate(float v) override;
    void SetReverseX(bool v) override;
    void SetReverseY(bool v) override;
    void SetClip(const TRect<float>& v) override;
    void SetLayerMode(int v) override;
    void SetVisible(bool v) override;
    void MarkDirty(int bits) override;
    void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m, bool alreadyLocal) override;

    // ILayer: kind 2 forwards to the content of both states; kind 0 answers the intermediate image
    // and mask; kind 1 does nothing.
    SurfacePtr GetImage() const override;
    SurfacePtr GetMask() const override;
    int GetColorKey() const override;
    void GetRuleParams(int& vague, int& position) const override;
    int GetClickThreshold() const override;
    bool GetDraggable() const override;
    TRect<float> GetDragArea() const override;
    EventHandler GetEventHandler(int event) const override;
    bool GetEventEnabled(int event) const override;
    void SetImage(const SurfacePtr& image) override;
    void SetMask(const SurfacePtr& mask) override;
    void SetColorKey(int key) override;
    void SetRuleParams(int vague, int position) override;
    void SetClickThreshold(int threshold) override;
    void SetDraggable(bool draggable) override;
    void SetDragArea(const TRect<float>& area) override;
    void SetEventHandler(int event, EventHandler handler) override;
    void SetEventEnabled(int event, bool enabled) override;
    void BeginDrag() override;

    // The passes over the pending state (the transition capture draws the next screen with them).
    virtual void UpdatePending(const CMatrix2D& parent, float parentOpacity);
    virtual void DrawPending(const CMatrix2D& parent, float parentOpacity);
    virtual int GetKind() const { return m_kind; }
    // The pending body as it is, without separating it from the current one.
    virtual const std::shared_ptr<IDisplayObject>& GetPendingBody() const { return m_bodies[m_pendingBody]; }
    // The pending body for editing: separated from the current body first (a clone with state).
    virtual std::shared_ptr<IDisplayObject> GetEditableBody();
    // The layer at a dot-separated path below this one, searched in the pending children; null
    // when a name is missing or the path goes through a layer that holds no children.
    virtual LayerPtr FindLayer(std::string_view path) const;
    virtual const ChildMap& GetCurrentChildren() const { return m_children[m_currentChildren]; }
    virtual const ChildMap& GetPendingChildren() const { return m_children[m_pendingChildren]; }
    // Whether anything below changed since that state's children were last drawn (every state
    // counts as changed before its first draw). A summary kept as changes happen, so asking costs
    // nothing however large the tree is.
    virtual bool IsChanged(bool pending) const;
    // Whether the picture this layer draws in that state may differ from the one its last Draw of
    // that state made: a change of the layer itself or below it (every state counts as changed
    // before its first draw). For whoever draws a layer that no container holds, such as the
    // stage with its root and overlays; a container hears of its children through IsChanged.
    // Hidden layers behave: a change below a layer that was not drawn is noted only once, so a
    // hidden subtree that keeps changing does not keep this true.
    virtual bool IsChangedSinceDrawn(bool pending) const;
    // Inserts, replaces or (with a null layer) deletes the layer at `path` in the pending state,
    // creating missing containers on the way. True when nothing could be done: the path runs
    // through a layer that holds no children, is deeper than MAX_PATH_DEPTH, or deletes what
    // does not exist.
    [[nodiscard]] virtual bool SetChild(std::string_view path, const LayerPtr& layer);
    // Kind 0 only: draw the children into an off-screen image and show that.
    virtual void SetIntermediateRender(bool on);
    virtual void CollectPendingBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                      bool alreadyLocal);
    // Makes the pending state current, for this layer and everything below it.
    virtual void Commit();
    // Called by the container body within its passes.
    virtual void UpdateChildren(const CMatrix2D& world, float opacity);
    virtual void DrawChildren(const CMatrix2D& world, float opacity);
    virtual void CollectChildBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m);

    const RendererPtr& GetRenderer() const { return m_context->renderer; }
    const DisplayContextPtr& GetContext() const { return m_context; }
    const std::shared_ptr<IDisplayObject>& GetCurrentBody() const { return m_bodies[m_currentBody]; }
    // Null unless kind 2.
    const LayerPtr& GetCurrentContent() const { return m_contents[m_currentBody]; }
    const LayerPtr& GetPendingContent() const { return m_contents[m_pendingBody]; }
    bool GetIntermediateRender() const { return m_currentTarget != nullptr; }
    int GetIntermediateValidity() const { return m_validity; }
    // The off-screen target of a state (null without intermediate rendering).
    const LayerPtr& GetIntermediateTarget(bool pending) const {
        return pending ? m_pendingTarget : m_currentTarget;
    }
    // How many times the off-screen image was rebuilt; for diagnostics and tests.
    uint64_t GetIntermediateRenders() const { return m_renders; }
    bool IsDrawingPending() const { return m_drawingPending; }

    // Splits a path at its first separating '.', honouring the encoding: a '.' inside a multibyte
    // character never separates. False when there is no separator (all of it is `first`).
    static bool SplitPath(std::string_view path, MULTIBYTE mode, std::string_view& first,
                          std::string_view& rest);
    bool SplitPath(std::string_view path, std::string_view& first, std::string_view& rest) const {
        return SplitPath(path, m_context->pathEncoding, first, rest);
    }

protected:
    enum CHANGED { CHANGED_PENDING = 1, CHANGED_CURRENT = 2, CHANGED_BOTH = 3 };

    const IDisplayObject& CurrentBody() const { return *m_bodies[m_currentBody]; }
    bool BodiesShared() const { return m_currentBody == m_pendingBody; }
    // Tells the containers holding this layer that its picture changed in the given states.
    void MarkChanged(int states);
    // Something below this layer changed in the given states.
    void NoteChangeBelow(int states);
    // A body slot is about to be dropped by Commit (its replacement is already current).
    virtual void OnBodyReleased(const std::shared_ptr<IDisplayObject>& /*old*/) {}
    // Copies the transform properties of the current body onto `target`.
    void CopyPropertiesTo(IDisplayObject& target) const;
    // Shares this layer's current children with `copy` (for Clone with state).
    void ShareChildrenWith(CLayerSet& copy) const;

private:
    void Init(int kind, std::shared_ptr<IDisplayObject> body);
    template <typename Apply>
    void ForEachBody(Apply apply);
    template <typename Apply>
    void ForEachContent(Apply apply);
    // True when anything of this layer or below it changed.
    bool CommitAt();
    [[nodiscard]] bool SetChildAt(std::string_view path, const LayerPtr& layer, int depth);
    LayerPtr FindLayerAt(std::string_view path, int depth) const;
    void SeparatePendingChildren();
    // Map edits that keep the children's lists of holders in step.
    void MapInsert(ChildMap& map, const std::string& name, const LayerPtr& layer);
    void MapErase(ChildMap& map, ChildMap::iterator it);
    void MapClear(ChildMap& map);
    void Adopt(ILayer* child);
    void Disown(ILayer* child);
    void AddHolder(CLayerSet* holder);
    void RemoveHolder(CLayerSet* holder);
    // The children of a map slot in order, made again after each edit of that map.
    struct TOrderedChild {
        LayerPtr layer;
        CLayerSet* set;  // the same layer when it is a layer set
    };
    using OrderedChildren = std::vector<TOrderedChild>;
    std::shared_ptr<const OrderedChildren> Ordered(int slot);
    void Reordered(const ChildMap& map);
    void WalkChildren(int slot, const CMatrix2D& m, float opacity, bool drawing, bool pending);
    void DrawIntermediate(const CMatrix2D& world, float opacity, bool pending);
    // Renders the children into the target's image; false when nothing could be drawn.
    bool RenderIntermediate(ILayer& target, bool pending);

    DisplayContextPtr m_context;  // never null
    int m_kind = KIND_CONTAINER;
    std::shared_ptr<IDisplayObject> m_bodies[2];
    LayerPtr m_contents[2];
    ChildMap m_children[2];
    int m_currentBody = 0;
    int m_pendingBody = 0;
    int m_currentChildren = 0;
    int m_pendingChildren = 0;
    LayerPtr m_currentTarget;
    LayerPtr m_pendingTarget;
    SurfacePtr m_intermediateMask;
    int m_validity = 0;
    bool m_drawingPending = false;

    // The containers whose maps hold this layer, with how many map entries each.
    std::vector<std::pair<CLayerSet*, int>> m_holders;
    // CHANGED bits: something below changed since that state's children were last drawn.
    int m_changedBelow = CHANGED_BOTH;
    // CHANGED bits: this layer or something below changed since the layer was last drawn in that
    // state.
    int m_changedSinceDrawn = CHANGED_BOTH;
    // The ordered lists of both map slots; null until walked after an edit.
    std::shared_ptr<const OrderedChildren> m_ordered[2];
    uint64_t m_renders = 0;
};

}  // namespace solvane
