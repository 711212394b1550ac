// Links in message text: highlight layers over the characters of a link, the pulse while the
// pointer is over any of them, and the click that runs the link's action.
#include "display/LinkableTextLayer.h"

#include <cmath>
#include <unordered_map>

#include "render/GraphicsRenderer.h"

namespace solvane {

namespace {

// The endless pulse of one highlight. It ends by itself once the highlight layer is gone (a page
// dropped while its link glowed), so no pulse runs on for ever with nothing to move.
class CPulse : public CFloatTween {
public:
    CPulse(const LayerPtr& layer, std::shared_ptr<bool> stopRequest)
        : CFloatTween(
              [weak = std::weak_ptr<ILayer>(layer)](float v) {
                  if (auto l = weak.lock()) l->SetAlpha(v);
              },
              0.0, CLinkableTextLayer::HIGHLIGHT_ALPHA, CLinkableTextLayer::HIGHLIGHT_TIME, 0),
          m_layer(layer),
          m_stopRequest(std::move(stopRequest)) {
        SetYoyo(-1);
    }

    bool Advance(int64_t now) override {
        if (m_layer.expired()) {
            Stop();
            return true;
        }
        if (*m_stopRequest && !m_stopping) {
            // Backwards it is on its way to 0 already; forwards it comes back once more.
            m_stopping = true;
            SetYoyo(GetReversed() ? 0 : 1);
        }
        return CFloatTween::Advance(now);
    }

private:
    std::weak_ptr<ILayer> m_layer;
    std::shared_ptr<bool> m_stopRequest;
    bool m_stopping = false;
};

// A side of a highlight surface, at most the bound; 0 (no highlight) for nothing to cover or NaN.
int HighlightSide(float v) {
    const float c = std::ceil(v);
    if (!(c >= 1)) return 0;
    if (c > float(CLinkableTextLayer::MAX_HIGHLIGHT_SIDE)) return CLinkableTextLayer::MAX_HIGHLIGHT_SIDE;
    return int(c);
}

}  // namespace

// ---- CLinkableOneChar ----

IDisplayObject* CLinkableTextLayer::CLinkableOneChar::Clone(bool copyState) const {
    if (!copyState) return new CLinkableOneChar();
    auto* c = new CLinkableOneChar(*this);
    if (glyph)
        c->glyph = std::dynamic_pointer_cast<ILayer>(std::shared_ptr<IDisplayObject>(glyph->Clone(true)));
    c->clicked = false;
    c->hovered = false;
    c->highlightTween = 0;
    c->m_stopRequest.reset();
    if (highlight) {
        c->highlight =
            std::dynamic_pointer_cast<ILayer>(std::shared_ptr<IDisplayObject>(highlight->Clone(true)));
        if (c->highlight) {
            // The copied handlers would report to the original character.
            for (int e : {ILayer::EVENT_CLICK, ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT})
                c->highlight->SetEventHandler(e, nullptr);
            c->highlight->SetAlpha(0);
            if (EventsEnabled()) c->EnableEvents();
        }
    }
    return c;
}

void CLinkableTextLayer::CLinkableOneChar::OnUpdate(const CMatrix2D& world, float opacity, int dirty) {
    COneChar::OnUpdate(world, opacity, dirty);
    if (highlight) highlight->Update(world, opacity);
}

void CLinkableTextLayer::CLinkableOneChar::OnDraw(const CMatrix2D& world, float opacity, int dirty) {
    COneChar::OnDraw(world, opacity, dirty);
    if (highlight) highlight->Draw(world, opacity);
}

bool CLinkableTextLayer::CLinkableOneChar::EventsEnabled() const {
    return highlight && highlight->GetEventHandler(ILayer::EVENT_CLICK) != nullptr;
}

void CLinkableTextLayer::CLinkableOneChar::EnableEvents() {
    if (!highlight) return;
    // The highlight belongs to this character, so the handlers never outlive it.
    highlight->SetEventHandler(ILayer::EVENT_CLICK, [this] { OnClick(); });
    highlight->SetEventHandler(ILayer::EVENT_ROLLOVER, [this] { OnRollover(); });
    highlight->SetEventHandler(ILayer::EVENT_ROLLOUT, [this] { OnRollout(); });
}

void CLinkableTextLayer::CLinkableOneChar::DisableEvents() {
    clicked = false;
    hovered = false;
    stopTween();
    if (!highlight) return;
    highlight->SetAlpha(0);
    for (int e : {ILayer::EVENT_CLICK, ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT})
        highlight->SetEventHandler(e, nullptr);
}

void CLinkableTextLayer::CLinkableOneChar::stopTween() {
    if (highlightTween != 0 && tweens) tweens->Stop(highlightTween);
    highlightTween = 0;
    m_stopRequest.reset();
}

void CLinkableTextLayer::CLinkableOneChar::StartHighlight() {
    stopTween();
    if (!highlight || !tweens) return;
    m_stopRequest = std::make_shared<bool>(false);
    highlightTween = tweens->Register(std::make_unique<CPulse>(highlight, m_stopRequest));
}

void CLinkableTextLayer::CLinkableOneChar::StopHighlight() {
    // Taken up by the pulse at its next step.
    if (m_stopRequest) *m_stopRequest = true;
}

// ---- COneLink ----

void CLinkableTextLayer::COneLink::Tick() {
    bool hovered = false;
    bool clicked = false;
    for (const LinkableCharPtr& c : characters) {
        hovered = hovered || c->hovered;
        clicked = clicked || c->clicked;
        c->clicked = false;
    }
    if (clicked) {
        if (owner) owner->DisableLinks();
        highlighted = false;
        // Copied first: the action may drop this link (a new page) or the whole layer.
        Action run = action;
        if (run) run();
        return;
    }
    if (!highlighted && hovered) {
        for (const LinkableCharPtr& c : characters)
            c->StartHighlight();
        highlighted = true;
    } else if (highlighted && !hovered) {
        for (const LinkableCharPtr& c : characters)
            c->StopHighlight();
        highlighted = false;
    }
}

// ---- CLinkableTextLayer ----

CLinkableTextLayer::CLinkableTextLayer(std::shared_ptr<CFontRenderer> fonts, DisplayContextPtr context)
    : CTextLayer(std::move(fonts), std::move(context)) {}

CLinkableTextLayer::~CLinkableTextLayer() {
    *m_alive = false;
}

IDisplayObject* CLinkableTextLayer::Clone(bool copyState) const {
    if (!copyState) return new CLinkableTextLayer(GetFontRenderer(), GetContext());
    auto* t = new CLinkableTextLayer(*this);
    t->DetachCopy();
    t->m_alive = std::make_shared<bool>(true);
    // The copy's lines have the same shape as the original's: pair the characters up.
    std::unordered_map<const COneChar*, LinkableCharPtr> copies;
    const std::vector<LinePtr>& from = GetLines();
    const std::vector<LinePtr>& to = t->GetLines();
    for (size_t l = 0; l < from.size() && l < to.size(); ++l) {
        const auto& fb = from[l]->blocks;
        const auto& tb = to[l]->blocks;
        for (size_t b = 0; b < fb.size() && b < tb.size(); ++b) {
            auto pair = [&copies](const std::vector<CharPtr>& a, const std::vector<CharPtr>& c) {
                for (size_t i = 0; i < a.size() && i < c.size(); ++i)
                    if (auto lc = std::dynamic_pointer_cast<CLinkableOneChar>(c[i])) copies[a[i].get()] = lc;
            };
            pair(fb[b]->baseChars, tb[b]->baseChars);
            pair(fb[b]->rubyChars, tb[b]->rubyChars);
        }
    }
    t->m_links.clear();
    for (const LinkPtr& link : m_links) {
        auto copy = std::make_shared<COneLink>(t, link->action);
        for (const LinkableCharPtr& c : link->characters) {
            auto it = copies.find(c.get());
            if (it != copies.end()) copy->characters.push_back(it->second);
        }
        t->m_links.push_back(std::move(copy));
    }
    return t;
}

void CLinkableTextLayer::OnUpdate(const CMatrix2D& world, float opacity, int dirty) {
    EndLink();
    CTextLayer::OnUpdate(world, opacity, dirty);
    Tick();
}

void CLinkableTextLayer::OnDraw(const CMatrix2D& world, float opacity, int dirty) {
    EndLink();
    CTextLayer::OnDraw(world, opacity, dirty);
}

void CLinkableTextLayer::Tick() {
    // A link's action may start a new page (dropping the links) or remove this layer.
    const std::vector<LinkPtr> links = m_links;
    const std::shared_ptr<bool> alive = m_alive;
    for (const LinkPtr& link : links) {
        link->Tick();
        if (!*alive) return;
    }
}

bool CLinkableTextLayer::PlaceBlock(const BlockPtr& block) {
    if (CTextLayer::PlaceBlock(block)) return true;
    if (m_linkOpen && !m_links.empty()) {
        COneLink& link = *m_links.back();
        for (const std::vector<CharPtr>* chars : {&block->baseChars, &block->rubyChars})
            for (const CharPtr& c : *chars)
                if (auto lc = std::dynamic_pointer_cast<CLinkableOneChar>(c)) link.characters.push_back(lc);
    }
    return false;
}

void CLinkableTextLayer::NewPage(const std::vector<CTweenInfo>& outInfos) {
    CTextLayer::NewPage(outInfos);
    // A page tweening out keeps being drawn for a while: its links must neither glow nor react.
    DisableLinks();
    m_links.clear();
    m_linkOpen = false;
}

CTextLayer::CharPtr CLinkableTextLayer::CreateChar(uint32_t code, bool ruby) {
    auto c = std::make_shared<CLinkableOneChar>();
    InitChar(*c, code, ruby);
    if (!m_linkOpen) return c;
    const DisplayContextPtr& context = GetContext();
    c->tweens = context ? context->tweens : nullptr;
    c->highlight = makeHighlight(c->advance, ruby);
    c->EnableEvents();
    return c;
}

LayerPtr CLinkableTextLayer::makeHighlight(float advance, bool ruby) const {
    const DisplayContextPtr& context = GetContext();
    if (!context || !context->renderer) return nullptr;
    const CProperty& p = GetProperty();
    const float h = ruby ? float(p.rubySize) + p.spaceTop : float(p.size) + p.spaceMiddle + p.spaceBottom;
    const int width = HighlightSide(advance);
    const int height = HighlightSide(h);
    if (width == 0 || height == 0) return nullptr;
    SurfacePtr surface = context->renderer->CreateSurface();
    if (!surface || surface->Create(width, height, ISurface::BITS_32_ALPHA, 0)) return nullptr;
    surface->Lock();
    surface->Fill(0xFFFFFFFF);
    surface->Unlock();
    LayerPtr layer = context->CreateLayer();
    if (!layer) return nullptr;
    layer->SetImage(surface);
    // Up over the spacing above the character, so the band of the whole line lights up.
    layer->SetTop(ruby ? -p.spaceTop : -p.spaceMiddle);
    layer->SetAlpha(0);
    layer->SetLayerMode(IDisplayObject::MODE_ADD);
    return layer;
}

void CLinkableTextLayer::BeginLink(Action action) {
    EndLink();
    m_links.push_back(std::make_shared<COneLink>(this, std::move(action)));
    m_linkOpen = true;
}

void CLinkableTextLayer::EnableLinks() {
    for (const LinkPtr& link : m_links)
        for (const LinkableCharPtr& c : link->characters)
            c->EnableEvents();
}

void CLinkableTextLayer::DisableLinks() {
    for (const LinkPtr& link : m_links)
        for (const LinkableCharPtr& c : link->characters)
            c->DisableEvents();
}

}  // namespace solvane
