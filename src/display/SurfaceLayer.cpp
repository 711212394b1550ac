// The surface layer: image and mask bookkeeping, the pointer hit test, the per-frame pointer
// events and dragging, and the hand-off of the image to the software drawing path.
#include "display/SurfaceLayer.h"

#include <cmath>
#include <utility>

#include "display/DisplayContext.h"

namespace solvane {

namespace {

bool IsColorImage(const ISurface& s) {
    return s.GetPixelBits() == ISurface::BITS_32 || s.GetPixelBits() == ISurface::BITS_32_ALPHA;
}

}  // namespace

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer, CInputBase* input)
    : m_renderer(std::move(renderer)), m_input(input) {
    if (m_renderer) m_painter = m_renderer->CreateLayerPainter();
}

IDisplayObject* CLayer::Clone(bool copyState) const {
    if (!copyState) return new CLayer(m_renderer, m_input);
    auto* copy = new CLayer(*this);
    // The transformed copy belongs to the layer that built it; the clone builds its own.
    if (m_painter) copy->m_painter = m_painter->Clone();
    copy->MarkDirty(DIRTY_APPEARANCE);
    return copy;
}

float CLayer::GetWidth() const {
    if (!m_image) return 0;
    float w = GetClip().width;
    return w != 0 ? w : static_cast<float>(m_image->GetWidth());
}

float CLayer::GetHeight() const {
    if (!m_image) return 0;
    float h = GetClip().height;
    return h != 0 ? h : static_cast<float>(m_image->GetHeight());
}

ILayer::EventHandler CLayer::GetEventHandler(int event) const {
    return ValidEvent(event) ? m_handlers[event] : EventHandler();
}

bool CLayer::GetEventEnabled(int event) const {
    return ValidEvent(event) && m_enabled[event];
}

void CLayer::SetImage(const SurfacePtr& image) {
    m_image = image;
    m_mask.reset();
    if (m_painter) m_painter->Reset();
    MarkDirty(GetLayerMode() == MODE_COLORKEY ? DIRTY_APPEARANCE | DIRTY_COLORKEY : DIRTY_APPEARANCE);
}

void CLayer::SetMask(const SurfacePtr& mask) {
    if (!mask) {
        if (m_mask) MarkDirty(DIRTY_APPEARANCE);
        m_mask.reset();
        return;
    }
    // A mask of any other shape would be sampled outside its pixels.
    if (!m_image || !IsColorImage(*m_image)) return;
    if (mask->GetPixelBits() != ISurface::BITS_8) return;
    if (mask->GetWidth() != m_image->GetWidth() || mask->GetHeight() != m_image->GetHeight()) return;
    m_mask = mask;
    MarkDirty(DIRTY_APPEARANCE);
}

void CLayer::SetColorKey(int key) {
    if (key == m_colorKey) return;
    m_colorKey = key;
    MarkDirty(DIRTY_COLORKEY);
}

void CLayer::SetRuleParams(int vague, int position) {
    if (vague == m_ruleVague && position == m_rulePosition) return;
    m_ruleVague = vague;
    m_rulePosition = position;
    MarkDirty(DIRTY_APPEARANCE);
}

void CLayer::SetEventHandler(int event, EventHandler handler) {
    if (!ValidEvent(event)) return;
    // A layer without pointer handlers has not been tracking the pointer; without this a layer
    // installed under the pointer would see "over" after a stale "not over" (or the reverse) and
    // fire a rollout at once.
    bool wasIdle = !Armed(EVENT_CLICK) && !Armed(EVENT_ROLLOVER) && !Armed(EVENT_ROLLOUT);
    bool installsRollout = event == EVENT_ROLLOUT && handler;
    m_handlers[event] = std::move(handler);
    if (installsRollout && wasIdle && GetVisible() && !m_draggable) m_wasOver = HitTest();
}

void CLayer::SetEventEnabled(int event, bool enabled) {
    if (ValidEvent(event)) m_enabled[event] = enabled;
}

bool CLayer::Armed(int event) const {
    return m_handlers[event] && m_enabled[event];
}

void CLayer::Fire(int event) {
    if (!Armed(event)) return;
    // The handler may replace itself (or clear every handler of the layer) while it runs.
    EventHandler handler = m_handlers[event];
    handler();
}

void CLayer::BeginDrag() {
    if (!m_draggable) return;
    Fire(EVENT_DRAGIN);
    CInputBase::CMousePoint p;
    if (m_input) p = m_input->getMousePoint();
    m_dragging = true;
    m_dragStart = {p.x, p.y};
    m_dragOrigin = {GetLeft(), GetTop()};
}

void CLayer::RecomputeWorldMatrix() {
    CDisplayObject::RecomputeWorldMatrix();
    bool inverted = false;
    m_inverseWorld = CMatrix2D::Invert(GetWorldMatrix(), &inverted);
    m_inverseValid = inverted;
}

bool CLayer::HitTest() const {
    // A singular world matrix (a zero scale) has no inverse: nothing can be under the pointer.
    if (!m_input || !m_image || !m_inverseValid) return false;
    const TPoint<float> pointer = PointerInDrawing(*m_input, m_renderer.get());
    TPoint<float> local = m_inverseWorld.Apply(pointer.x, pointer.y);
    // Written so that a NaN position is outside as well.
    if (!(local.x >= 0 && local.y >= 0 && local.x < GetWidth() && local.y < GetHeight())) return false;

    // Floor, not truncation: a clip that starts left of the image puts local positions just
    // left of pixel 0, and those must stay outside rather than round onto it.
    double fx = std::floor(static_cast<double>(GetClip().left) + local.x);
    double fy = std::floor(static_cast<double>(GetClip().top) + local.y);
    ISurface& image = *m_image;
    if (!(fx >= 0 && fy >= 0 && fx < image.GetWidth() && fy < image.GetHeight())) return false;
    if (m_clickThreshold <= 0) return true;
    // The fourth byte of a BITS_32 pixel is padding, not alpha: such an image is opaque.
    if (image.GetPixelBits() == ISurface::BITS_32) return true;

    TPoint<int> at(static_cast<int>(fx), static_cast<int>(fy));
    image.Lock();
    bool readable = image.GetLine(at.y) != nullptr;
    uint32_t pixel = readable ? image.GetPixel(at) : 0;
    image.Unlock();
    if (!readable) return false;
    // An 8-bit image carries its coverage in its only channel.
    int alpha = image.GetPixelBits() == ISurface::BITS_8 ? static_cast<int>(pixel & 0xFF)
                                                         : static_cast<int>(pixel >> 24);
    return alpha >= m_clickThreshold;
}

void CLayer::OnUpdate(const CMatrix2D& /*world*/, float /*opacity*/, int /*dirty*/) {
    if (!m_draggable && !Armed(EVENT_CLICK) && !Armed(EVENT_ROLLOVER) && !Armed(EVENT_ROLLOUT)) return;
    bool over = HitTest();

    if (over && !m_draggable && m_input && m_input->isFirstPush(CInputBase::CODE_LBUTTON)) Fire(EVENT_CLICK);
    if (over && !m_wasOver) Fire(EVENT_ROLLOVER);
    if (!over && m_wasOver) Fire(EVENT_ROLLOUT);

    if (m_draggable && m_input) {
        if (m_dragging) {
            CInputBase::CMousePoint p = m_input->getMousePoint();
            float x = p.x - m_dragStart.x + m_dragOrigin.x;
            float y = p.y - m_dragStart.y + m_dragOrigin.y;
            const TRect<float>& area = m_dragArea;
            if (area.left != 0 || area.top != 0 || area.right != 0 || area.bottom != 0) {
                // Upper bound last, so an inverted area settles on its right/bottom edge.
                if (x < area.left) x = area.left;
                if (x > area.right) x = area.right;
                if (y < area.top) y = area.top;
                if (y > area.bottom) y = area.bottom;
            }
            // Move this frame's world matrix as a recompute would: the step is in the parent's
            // coordinates.
            float dx = x - GetLeft();
            float dy = y - GetTop();
            const CMatrix2D& parent = GetParentMatrix();
            CMatrix2D& world = WorldMatrix();
            world.tx += parent.a * dx + parent.b * dy;
            world.ty += parent.c * dx + parent.d * dy;
            SetLeft(x);
            SetTop(y);
            if (!m_input->isDown(CInputBase::CODE_LBUTTON)) {
                m_dragging = false;
                m_dragStart = {-1, -1};
                Fire(EVENT_DRAGOUT);
            } else {
                Fire(EVENT_DRAG);
            }
        } else if (over && m_input->isFirstPush(CInputBase::CODE_LBUTTON)) {
            BeginDrag();
        }
    }
    m_wasOver = over;
}

void CLayer::OnDraw(const CMatrix2D& world, float opacity, int dirty) {
    if (!m_painter || !m_image) return;
    static_assert(int(IDisplayObject::MODE_SCREEN) == int(solvane::MODE_SCREEN) &&
                  int(IDisplayObject::MODE_COLORKEY) == int(solvane::MODE_COLORKEY));
    CLayerDrawInput in;
    in.image = m_image.get();
    in.mask = m_mask.get();
    in.world = world;
    in.opacity = opacity;
    in.mode = GetLayerMode();
    in.colorKey = static_cast<uint32_t>(m_colorKey);
    in.clip = GetClip();
    in.ruleVague = m_ruleVague;
    in.rulePosition = m_rulePosition;
    in.xScale = GetXScale();
    in.yScale = GetYScale();
    in.changed = (dirty & DIRTY_APPEARANCE) != 0;
    m_painter->Draw(in);
}

}  // namespace solvane
