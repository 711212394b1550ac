// The slider control: configuration from a property map, the knob placement, the press and drag
// handling in the update pass, and drawing the two layers.
#include "display/Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace solvane {

namespace {

bool GetFloat(const CUISlider::Properties& p, const char* key, float& out) {
    auto it = p.find(key);
    if (it == p.end()) return false;
    if (const float* f = std::get_if<float>(&it->second)) {
        out = *f;
    } else if (const int* i = std::get_if<int>(&it->second)) {
        out = static_cast<float>(*i);
    } else {
        return false;
    }
    // A NaN or infinite corner would make every later position meaningless.
    return std::isfinite(out);
}

bool GetInt(const CUISlider::Properties& p, const char* key, int& out) {
    auto it = p.find(key);
    if (it == p.end()) return false;
    const int* i = std::get_if<int>(&it->second);
    if (!i) return false;
    out = *i;
    return true;
}

bool GetString(const CUISlider::Properties& p, const char* key, std::string& out) {
    auto it = p.find(key);
    if (it == p.end()) return false;
    const std::string* s = std::get_if<std::string>(&it->second);
    if (!s) return false;
    out = *s;
    return true;
}

// Inside the layer's pixels, for a point already taken at the pixel centre.
bool Inside(const ILayer& layer, const TPoint<float>& p) {
    return p.x >= layer.GetLeft() && p.x < layer.GetLeft() + layer.GetWidth() && p.y >= layer.GetTop() &&
           p.y < layer.GetTop() + layer.GetHeight();
}

}  // namespace

CUISlider::CUISlider(DisplayContextPtr context, std::shared_ptr<CImageLoaders> loaders)
    : m_context(context ? std::move(context) : std::make_shared<CDisplayContext>()),
      m_renderer(m_context->renderer),
      m_loaders(std::move(loaders)),
      m_input(m_context->input) {
    if (m_renderer) {
        m_background = m_context->CreateLayer();
        m_knob = m_context->CreateLayer();
    }
}

IDisplayObject* CUISlider::Clone(bool copyState) const {
    if (!copyState) return new CUISlider(m_context, m_loaders);
    return new CUISlider(*this);
}

bool CUISlider::Configure(const Properties& properties) {
    int orientation;
    if (properties.count("width")) {
        orientation = ORIENTATION_HORIZONTAL;
    } else if (properties.count("height")) {
        orientation = ORIENTATION_VERTICAL;
    } else {
        return true;
    }

    float x = 0;
    float y = 0;
    std::string backgroundPath;
    std::string controllerPath;
    int minimum = 0;
    int maximum = 0;
    int now = 0;
    if (!GetFloat(properties, "x", x) || !GetFloat(properties, "y", y)) return true;
    if (!GetString(properties, "background_path", backgroundPath)) return true;
    if (!GetString(properties, "controller_path", controllerPath)) return true;
    if (!GetInt(properties, "var_min", minimum) || !GetInt(properties, "var_max", maximum)) return true;
    if (!GetInt(properties, "var_now", now)) return true;
    auto handler = properties.find("onslide");
    if (handler == properties.end()) return true;
    const SlideHandler* onSlide = std::get_if<SlideHandler>(&handler->second);
    // An empty callable would throw at the first drag.
    if (!onSlide || !*onSlide) return true;

    // The range divides every knob position; 0 has no meaning and a difference outside the int
    // range cannot be stored.
    int64_t range = int64_t{maximum} - int64_t{minimum};
    if (range == 0 || range < std::numeric_limits<int>::min() || range > std::numeric_limits<int>::max()) {
        return true;
    }

    if (!m_renderer || !m_loaders || !m_background || !m_knob) return true;
    SurfacePtr background = m_renderer->CreateSurface();
    if (!background || m_loaders->LoadByName(*background, backgroundPath)) return true;
    SurfacePtr knob = m_renderer->CreateSurface();
    if (!knob || m_loaders->LoadByName(*knob, controllerPath)) return true;

    bool horizontal = orientation == ORIENTATION_HORIZONTAL;
    // The travel divides every reported value; a knob as long as the track cannot move at all.
    float travel = horizontal ? static_cast<float>(background->GetWidth() - knob->GetWidth())
                              : static_cast<float>(background->GetHeight() - knob->GetHeight());
    if (!(travel > 0)) return true;

    // A value the track cannot show is drawn at the nearer end.
    int low = range > 0 ? minimum : maximum;
    int high = range > 0 ? maximum : minimum;
    if (now < low) now = low;
    if (now > high) now = high;

    m_orientation = orientation;
    m_minimum = minimum;
    m_range = static_cast<int>(range);
    m_onSlide = *onSlide;
    m_travel = travel;
    m_dragging = false;
    m_hasLast = false;
    m_lastPosition = 0;

    m_background->SetImage(background);
    m_background->SetLeft(x);
    m_background->SetTop(y);
    m_knob->SetImage(knob);
    float along = static_cast<float>(int64_t{now} - int64_t{minimum}) * travel / static_cast<float>(range);
    m_knob->SetLeft(horizontal ? x + along : x);
    m_knob->SetTop(horizontal ? y : y + along);
    MarkDirty(DIRTY_APPEARANCE);
    return false;
}

int CUISlider::ValueAt(float offset) const {
    float v = std::trunc(offset * static_cast<float>(m_range) / m_travel);
    // The offset never leaves [0, travel], but rounding may carry the quotient a step past the
    // end of the range, and the conversion below must stay defined.
    float low = m_range > 0 ? 0.0f : static_cast<float>(m_range);
    float high = m_range > 0 ? static_cast<float>(m_range) : 0.0f;
    if (!(v >= low)) v = low;
    if (v > high) v = high;
    // The float of a large range may itself lie one past it.
    int64_t value = int64_t{m_minimum} + static_cast<int64_t>(v);
    int64_t end = int64_t{m_minimum} + m_range;
    return static_cast<int>(
        std::clamp(value, std::min<int64_t>(m_minimum, end), std::max<int64_t>(m_minimum, end)));
}

void CUISlider::OnUpdate(const CMatrix2D& world, float /*opacity*/, int /*dirty*/) {
    if (!IsConfigured() || !m_input) return;
    if (!m_input->isDown(CInputBase::CODE_LBUTTON)) {
        m_dragging = false;
        return;
    }
    // A slider scaled to nothing has no point under the pointer.
    bool inverted = false;
    CMatrix2D inverse = CMatrix2D::Invert(world, &inverted);
    if (!inverted) return;
    const TPoint<float> pointer = PointerInDrawing(*m_input, m_renderer.get());
    TPoint<float> local = inverse.Apply(pointer.x, pointer.y);
    if (!std::isfinite(local.x) || !std::isfinite(local.y)) return;

    bool horizontal = m_orientation == ORIENTATION_HORIZONTAL;
    // The knob follows the pointer with its centre.
    float position = horizontal ? local.x - m_knob->GetWidth() * 0.5f : local.y - m_knob->GetHeight() * 0.5f;

    if (!m_dragging) {
        if (!m_input->isFirstPush(CInputBase::CODE_LBUTTON)) return;
        // The press itself is tested, not the knob-centred point: that one would refuse the first
        // half knob of the track and accept half a knob beyond its end. The knob counts too, as it
        // may stand out of a thin track.
        if (!Inside(*m_background, local) && !Inside(*m_knob, local)) return;
        m_dragging = true;
        m_hasLast = false;
        // Falls through: the press already moves the knob, so a tap shorter than a frame (a touch)
        // still sets the value.
    }

    if (m_hasLast && position == m_lastPosition) return;
    m_hasLast = true;
    m_lastPosition = position;

    float start = horizontal ? m_background->GetLeft() : m_background->GetTop();
    float knob = position;
    if (knob < start) {
        knob = start;
    } else if (!(knob < start + m_travel)) {
        knob = start + m_travel;
    }
    if (horizontal) {
        m_knob->SetLeft(knob);
    } else {
        m_knob->SetTop(knob);
    }
    MarkDirty(DIRTY_APPEARANCE);
    // A copy: the handler may reconfigure this slider while it runs.
    SlideHandler onSlide = m_onSlide;
    onSlide(ValueAt(knob - start));
}

void CUISlider::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    if (m_background) m_background->Draw(world, opacity);
    if (m_knob) m_knob->Draw(world, opacity);
}

}  // namespace solvane
