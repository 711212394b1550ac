// Start-up of the picture side of the engine, the fitting of the logical screen into the window
// and the order in which one frame is drawn.
#include "stage/Stage.h"

#include <algorithm>
#include <cmath>

#include "base/DynamicVariables.h"
#include "display/SolvaneLayer.h"
#include "display/Tween.h"
#include "file/File.h"
#include "input/InputBase.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/SurfaceManager.h"
#include "render/SurfaceOps.h"
#include "render/image/Png.h"

namespace solvane {

CStage::COptions CStage::COptions::FromSettings(const CDynamicVariables& v) {
    COptions o;
    o.width = v.getInt("ini.Width");
    o.height = v.getInt("ini.Height");
    o.sideCut = v.getBool("ini.SideCut");
    o.sidePicture = v.getString("ini.SidePicture");
    o.surfaceCacheSize = v.getInt("ini.SurfaceCacheSize");
    o.forceSoftware = v.getBool("ForceSoftwareRender") || v.getBool("ini.ForceSoftwareRender");
    o.shader = v.getBool("ini.Shader");
    o.shaderPath = v.getString("ini.ShaderPath");
    return o;
}

CStage::CStage() = default;

CStage::~CStage() {
    // A transition's tween holds this stage; it must not outlive it.
    if (m_transitionTween != 0 && m_context) m_context->tweens->Stop(m_transitionTween);
    // Layers hold surfaces of the cache; they go first, while the cache still exists.
    m_topOverlay.reset();
    m_overlays.clear();
    m_messageLayers.clear();
    m_root.reset();
    m_transitionLayer.reset();
    m_sideLayers[0].reset();
    m_sideLayers[1].reset();
}

bool CStage::Initialize(IWindow* window, const CDisplayContext& context, std::shared_ptr<CFileFactory> files,
                        const COptions& options) {
    if (!context.renderer || !context.tweens) return true;
    m_window = window;
    m_files = files ? std::move(files) : std::make_shared<CFileFactory>();
    m_context = std::make_shared<CDisplayContext>(context);
    m_renderer = context.renderer;

    // Effects: the software renderer has none, but the configured text is still handed over so
    // that a renderer with effects sees what the game asked for.
    if (!options.shader) {
        m_renderer->SetEffectSource(std::string());
    } else if (!options.shaderPath.empty()) {
        std::shared_ptr<CFile> file = m_files->create();
        if (!file->open(options.shaderPath)) {
            const int64_t size = file->size();
            if (size > 0 && size <= (int64_t{16} << 20)) {
                std::string text(static_cast<size_t>(size), '\0');
                text.resize(file->read(text.data(), text.size()));
                m_renderer->SetEffectSource(text);
            }
        }
    }

    m_logicalWidth = options.width > 0 ? options.width : m_renderer->GetWidth();
    m_logicalHeight = options.height > 0 ? options.height : m_renderer->GetHeight();
    m_sideCut = options.sideCut;

    m_loaders = CImageLoaders::CreateStandard(m_files);
    m_surfaces = std::make_shared<CSurfaceManager>(m_renderer, m_loaders,
                                                   std::max<int64_t>(0, options.surfaceCacheSize));

    m_root = std::make_shared<CSolvaneLayer>(m_context, m_surfaces);
    m_transitionLayer = m_context->CreateLayer();
    m_ruleSurface = m_renderer->CreateSurface();
    m_transitionSurface = m_renderer->CreateSurface();
    m_transitionSurfaceMade = false;

    m_sideSurface = m_renderer->CreateSurface();
    for (LayerPtr& side : m_sideLayers) {
        side = m_context->CreateLayer();
        side->SetImage(m_sideSurface);
        side->SetVisible(false);
    }
    if (!options.sidePicture.empty()) {
        auto picture = std::make_shared<CSurface>();
        if (!m_loaders->LoadByName(*picture, options.sidePicture)) m_sidePicture = picture;
    }
    layout();
    return false;
}

void CStage::Relayout() {
    m_invalid = true;
    // The GPU back buffer follows the client area; the software one keeps the logical size and
    // is scaled as it is presented.
    if (m_renderer && !m_renderer->Resize()) m_clearFrames = 2;  // a new buffer starts with undefined pixels
    if (m_transition != TRANSITION_NONE) m_captureNeeded = true;
    layout();
}

void CStage::layout() {
    if (!m_renderer) return;
    // A renderer that scales as it presents draws the logical screen as it is; the view then
    // fits it into the client area instead of its back buffer.
    m_presentScaled = m_renderer->ScalesWhenPresenting();
    float rw = float(m_renderer->GetWidth());
    float rh = float(m_renderer->GetHeight());
    if (m_presentScaled && m_window && m_window->GetClientWidth() > 0 && m_window->GetClientHeight() > 0) {
        rw = float(m_window->GetClientWidth());
        rh = float(m_window->GetClientHeight());
    }
    const float lw = float(m_logicalWidth);
    const float lh = float(m_logicalHeight);
    const float sx = rw / lw;
    const float sy = rh / lh;
    m_viewMatrix = CMatrix2D();
    m_viewScale = 1;
    m_viewOffsetX = 0;
    m_viewOffsetY = 0;
    TPresentView present;
    present.logicalWidth = m_logicalWidth;
    present.logicalHeight = m_logicalHeight;
    for (LayerPtr& side : m_sideLayers)
        side->SetVisible(false);
    CInputBase* input = m_context->input;
    if (sx == 1 && sy == 1) {
        if (m_presentScaled) m_renderer->SetPresentView(present);
        if (input) {
            input->setScale(1);
            input->setOffsets(0, 0);
        }
        return;
    }
    const float v = m_sideCut ? std::max(sx, sy) : std::min(sx, sy);
    m_viewScale = v;
    if (lw * v != rw) m_viewOffsetX = (rw - lw * v) / 2;
    if (lh * v != rh) m_viewOffsetY = (rh - lh * v) / 2;
    if (!m_presentScaled) {
        m_viewMatrix.Translate(m_viewOffsetX, m_viewOffsetY);
        m_viewMatrix.Scale(v, v);
    }

    bool bars = false;
    if (!m_sideCut && sx != sy) {
        const bool leftRight = m_viewOffsetX > 0;
        const int barW = leftRight ? int(std::floor(m_viewOffsetX + 0.5f)) : int(rw);
        const int barH = leftRight ? int(rh) : int(std::floor(m_viewOffsetY + 0.5f));
        if (barW > 0 && barH > 0 && !m_sideSurface->Create(barW, barH, ISurface::BITS_32, 0)) {
            m_sideSurface->Fill(0xFF000000u);
            if (m_sidePicture) (void)TileSurface(*m_sideSurface, *m_sidePicture);
            const int secondX = leftRight ? int(rw) - barW : 0;
            const int secondY = leftRight ? 0 : int(rh) - barH;
            if (m_presentScaled) {
                present.bar = m_sideSurface;
                present.barX[1] = secondX;
                present.barY[1] = secondY;
            } else {
                // The image is the same object; setting it again drops the cached copy of its old
                // size.
                for (LayerPtr& side : m_sideLayers)
                    side->SetImage(m_sideSurface);
                m_sideLayers[0]->SetLeft(0);
                m_sideLayers[0]->SetTop(0);
                m_sideLayers[1]->SetLeft(float(secondX));
                m_sideLayers[1]->SetTop(float(secondY));
                bars = true;
            }
        }
    }
    for (LayerPtr& side : m_sideLayers)
        side->SetVisible(bars);
    if (m_presentScaled) {
        present.scale = v;
        present.offsetX = m_viewOffsetX;
        present.offsetY = m_viewOffsetY;
        m_renderer->SetPresentView(present);
    }
    if (input) {
        input->setScale(1 / v);
        input->setOffsets(m_viewOffsetX, m_viewOffsetY);
    }
}

void CStage::drawAbove(bool drawing) {
    if (drawing) m_drawnAbove.clear();
    const auto pass = [&](const LayerPtr& layer) {
        if (!layer) return;
        if (drawing) {
            m_drawnAbove.push_back(layer.get());
            layer->Draw(m_viewMatrix, 1);
        } else {
            layer->Update(m_viewMatrix, 1);
        }
    };
    for (auto& [name, layer] : m_overlays)
        pass(layer);
    for (auto& [name, layer] : m_messageLayers)
        if (layer && layer->GetVisible()) pass(layer);
    pass(m_topOverlay);
}

void CStage::Update() {
    if (!m_root) return;
    m_root->Update(m_viewMatrix, 1);
    drawAbove(false);
}

namespace {

// Whether a layer drawn outside any container may now draw something else than last time; one that
// cannot tell counts as changed.
bool ChangedSinceDrawn(const LayerPtr& layer) {
    const auto* set = dynamic_cast<const CLayerSet*>(layer.get());
    return !set || set->IsChangedSinceDrawn(false);
}

}  // namespace

bool CStage::NeedsDrawing() const {
    if (!m_root) return false;
    if (m_invalid || !m_drawn || m_clearFrames > 0 || m_transition != TRANSITION_NONE) return true;
    // A tween may move any property or value that a picture is made from: while one runs (or
    // waits for its delay) every frame draws.
    if (m_context->tweens->Count() > 0) return true;
    if (m_root->IsChangedSinceDrawn(false)) return true;
    // The layers above the root are kept in maps that their owners edit directly: the list drawn
    // last time is compared as well as each layer's own report.
    size_t i = 0;
    bool changed = false;
    const auto visit = [&](const LayerPtr& layer) {
        if (!layer || changed) return;
        changed = i >= m_drawnAbove.size() || m_drawnAbove[i] != layer.get() || ChangedSinceDrawn(layer);
        ++i;
    };
    for (const auto& [name, layer] : m_overlays)
        visit(layer);
    for (const auto& [name, layer] : m_messageLayers)
        if (layer && layer->GetVisible()) visit(layer);
    visit(m_topOverlay);
    return changed || i != m_drawnAbove.size();
}

bool CStage::Draw() {
    if (!m_renderer || m_renderer->GetWidth() < 1) return false;
    // Nothing changed: the back buffer and the window keep the last picture, which is what a
    // frame drawn now would make.
    if (!NeedsDrawing()) return false;
    m_invalid = false;
    m_renderer->BeginScene();
    if (m_clearFrames > 0) {
        m_renderer->ClearScreen();
        --m_clearFrames;
    } else if (!m_root->GetImage()) {
        m_renderer->ClearScreen();
    }
    m_root->Draw(m_viewMatrix, 1);
    if (m_transition != TRANSITION_NONE) drawTransition();
    drawAbove(true);
    for (LayerPtr& side : m_sideLayers)
        side->Draw(m_plainMatrix, 1);
    m_renderer->EndScene();
    m_drawn = true;
    ++m_drawnFrames;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Transitions

std::function<void()> CStage::transitionEnd() {
    const uint64_t serial = m_transitionSerial;
    return [this, serial] {
        if (serial != m_transitionSerial) return;  // a later transition replaced this one
        if (m_debugSkipping && m_debugSkipping()) return;
        EndTransition();
    };
}

void CStage::abandonTransition() {
    if (m_transition == TRANSITION_NONE) return;
    ++m_transitionSerial;
    if (m_transitionTween != 0) m_context->tweens->Stop(m_transitionTween);
    m_transitionTween = 0;
    m_transitionLayer->SetAlpha(1);
    m_transitionLayer->SetMask(nullptr);
    m_transitionLayer->SetRuleParams(-1, 0);
}

int CStage::BeginCrossFade(int time) {
    if (!m_root) return 0;
    abandonTransition();
    ++m_transitionSerial;
    m_transition = TRANSITION_CROSSFADE;
    std::weak_ptr<ILayer> layer = m_transitionLayer;
    auto tween = std::make_unique<TTween<float>>(
        [layer](float v) {
            if (auto l = layer.lock()) l->SetAlpha(v);
        },
        0.0, 1.0, time, 0);
    tween->SetOnComplete(transitionEnd());
    m_transitionLayer->SetAlpha(0);
    m_transitionTween = m_context->tweens->Register(std::move(tween));
    return m_transitionTween;
}

int CStage::BeginRuleTransition(const std::string& rule, int vague, int time, std::string& message) {
    if (!m_root) return 0;
    SurfacePtr image = m_renderer->CreateSurface();
    if (!image || m_loaders->LoadByName(*image, rule)) {
        message = "エクスターナルトランジション用のルール画像が読み込めません。";
        return 0;
    }
    if (image->GetPixelBits() != ISurface::BITS_8) {
        message = "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。";
        return 0;
    }
    if (image->GetWidth() == m_logicalWidth && image->GetHeight() == m_logicalHeight) {
        m_ruleSurface = image;
    } else {
        if (m_ruleSurface->GetWidth() != m_logicalWidth || m_ruleSurface->GetHeight() != m_logicalHeight ||
            m_ruleSurface->GetPixelBits() != ISurface::BITS_8) {
            if (m_ruleSurface->Create(m_logicalWidth, m_logicalHeight, ISurface::BITS_8, 0)) {
                message = "エクスターナルトランジション用のルール画像が読み込めません。";
                return 0;
            }
        }
        (void)TileSurface(*m_ruleSurface, *image);
    }
    abandonTransition();
    ++m_transitionSerial;
    m_transition = TRANSITION_RULE;
    m_vague = vague;
    m_threshold = -vague;
    auto tween = std::make_unique<TTween<int>>([this](int v) { m_threshold = v; }, double(-vague),
                                               255.0 + vague, time, 0);
    tween->SetOnComplete(transitionEnd());
    m_transitionTween = m_context->tweens->Register(std::move(tween));
    return m_transitionTween;
}

void CStage::EndTransition() {
    if (m_transition == TRANSITION_RULE) {
        m_transitionLayer->SetMask(nullptr);
        m_transitionLayer->SetRuleParams(-1, 0);
    }
    if (m_transition != TRANSITION_NONE) ++m_transitionSerial;
    m_transitionTween = 0;
    m_transition = TRANSITION_NONE;
    m_captureNeeded = true;
    // The transition layer leaves the picture even when the commit changes nothing.
    m_invalid = true;
    if (m_root) m_root->Commit();
}

void CStage::drawTransition() {
    if (!m_transitionSurfaceMade) {
        m_transitionSurfaceMade = true;
        if (!m_transitionSurface->Create(m_logicalWidth, m_logicalHeight, ISurface::BITS_32,
                                         ISurface::FLAG_RENDER_TARGET))
            m_transitionLayer->SetImage(m_transitionSurface);
    }
    if (!m_captureNeeded && m_root->IsChanged(true)) m_captureNeeded = true;
    if (m_captureNeeded && m_transitionSurface->GetWidth() > 0) {
        m_captureNeeded = false;
        m_transitionSurface->Fill(0xFF000000u);
        const SurfacePtr previous = m_renderer->GetRenderTargetPtr();
        m_renderer->SetRenderTarget(m_transitionSurface);
        const CMatrix2D identity;
        m_root->UpdatePending(identity, 1);
        m_root->DrawPending(identity, 1);
        m_renderer->SetRenderTarget(previous);
        // The picture changed under the same surface: the layer must not reuse an old copy.
        m_transitionLayer->MarkDirty(IDisplayObject::DIRTY_APPEARANCE);
    }
    if (m_transition == TRANSITION_RULE) {
        m_transitionLayer->SetMask(m_ruleSurface);
        m_transitionLayer->SetRuleParams(m_vague, m_threshold);
    }
    m_transitionLayer->Draw(m_viewMatrix, 1);
}

bool CStage::CaptureLogicalScreen(ISurface& out) {
    if (!m_renderer || !m_drawn) return true;
    if (!m_snapshot) m_snapshot = std::make_shared<CSurface>();
    m_renderer->CaptureScreen(*m_snapshot);
    if (m_snapshot->GetWidth() < 1) return true;
    // The logical screen's place in the back buffer, limited to the buffer (side cut overflows).
    // A renderer that scales as it presents holds it as it is.
    const float scale = m_presentScaled ? 1 : m_viewScale;
    const float offsetX = m_presentScaled ? 0 : m_viewOffsetX;
    const float offsetY = m_presentScaled ? 0 : m_viewOffsetY;
    const int left = std::max(0, int(std::floor(offsetX)));
    const int top = std::max(0, int(std::floor(offsetY)));
    const int right =
        std::min(m_snapshot->GetWidth(), int(std::floor(offsetX + m_logicalWidth * scale + 0.5f)));
    const int bottom =
        std::min(m_snapshot->GetHeight(), int(std::floor(offsetY + m_logicalHeight * scale + 0.5f)));
    if (right <= left || bottom <= top) return true;
    const TRect<int> region = TRect<int>::FromEdges(left, top, right - 1, bottom - 1);
    if (region.width == m_logicalWidth && region.height == m_logicalHeight) {
        if (out.Create(m_logicalWidth, m_logicalHeight, ISurface::BITS_32, 0)) return true;
        return CopyRect(out, 0, 0, *m_snapshot, left, top, region.width, region.height);
    }
    return ScaleThumbnail(*m_snapshot, region, m_logicalWidth, m_logicalHeight, out);
}

bool CStage::MakeThumbnail(int width, int height, ISurface& out) {
    CSurface screen;
    if (CaptureLogicalScreen(screen)) return true;
    return ScaleThumbnail(screen, TRect<int>::FromSize(0, 0, screen.GetWidth(), screen.GetHeight()), width,
                          height, out);
}

bool CStage::WriteScreenshot(const std::string& nativePath) {
    CSurface screen;
    if (CaptureLogicalScreen(screen)) return true;
    CPng png;
    return png.Write(screen, nativePath);
}

}  // namespace solvane
