// The screen composition object: around the renderer it is handed, fits the logical screen into the
// window (scale, bars, side pictures) and draws one frame of the layer tree and the overlays above
// it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "display/DisplayContext.h"
#include "display/Layer.h"
#include "render/GraphicsRenderer.h"
#include "render/Surface.h"

namespace solvane {

class CDynamicVariables;
class CFileFactory;
class CImageLoaders;
class CSolvaneLayer;
class CSurfaceManager;
class IWindow;

class CStage {
public:
    // Transition states.
    enum TRANSITION { TRANSITION_NONE = 0, TRANSITION_CROSSFADE = 1, TRANSITION_RULE = 2 };

    // What the stage reads at start-up; FromSettings fills it from the configuration.
    class COptions {
    public:
        int width = 0;  // logical screen; 0 takes the renderer's size
        int height = 0;
        bool sideCut = false;
        std::string sidePicture;
        int64_t surfaceCacheSize = 0;
        // For whoever makes the renderer: try OpenGL first (falling back to software when no
        // context can be had) unless software is forced; `gpuVideoDriver` is the SDL video driver
        // for its context, "offscreen" when headless.
        bool forceSoftware = false;
        bool tryGpu = false;
        std::string gpuVideoDriver = "offscreen";
        bool shader = false;
        std::string shaderPath;

        static COptions FromSettings(const CDynamicVariables& settings);
    };

    CStage();
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;
    ~CStage();

    // Builds everything the frame needs around the context's renderer, which is bound to
    // `window` already; layers, transitions and the layout use the context's input and tweens.
    // True when the context has no renderer or no tween registry; the stage then draws nothing.
    [[nodiscard]] bool Initialize(IWindow* window, const CDisplayContext& context,
                                  std::shared_ptr<CFileFactory> files, const COptions& options);

    // The update pass of everything drawn (pointer events, dragging).
    void Update();
    // One frame, drawn and shown when anything that draws changed since the last drawn frame (see
    // NeedsDrawing); otherwise nothing is drawn or shown, the window keeps its last picture and
    // captures still see it. True when the frame was drawn.
    bool Draw();
    // Whether the next Draw draws: the first frame, after a Relayout, an Invalidate or the end of
    // a transition, while a transition or any tween runs, and when the root or a layer above it
    // reports a change (layers and their containers mark every change of their picture, so an
    // animation stepping on, a typing text or a pixel edit on a shown image arrive here that way)
    // or the set of layers above the root changed.
    bool NeedsDrawing() const;
    // Makes the next Draw draw: the window lost its picture (exposed) or something changed that
    // the layers cannot tell.
    void Invalidate() { m_invalid = true; }
    // Frames drawn so far; for tests and diagnostics.
    uint64_t GetDrawnFrames() const { return m_drawnFrames; }
    // After the window's client size changed.
    void Relayout();

    // Writes the last drawn frame, at the logical screen size, as a PNG file; true on failure.
    [[nodiscard]] bool WriteScreenshot(const std::string& nativePath);
    // The last drawn frame at the logical screen size, as BITS_32.
    [[nodiscard]] bool CaptureLogicalScreen(ISurface& out);
    // A bilinear reduction of the last snapshot to width x height (save thumbnails).
    [[nodiscard]] bool MakeThumbnail(int width, int height, ISurface& out);

    const std::shared_ptr<CSolvaneLayer>& GetRoot() const { return m_root; }
    const RendererPtr& GetRenderer() const { return m_renderer; }
    // The game's files, through which the stage reads what it shows.
    const std::shared_ptr<CFileFactory>& GetFiles() const { return m_files; }
    const std::shared_ptr<CImageLoaders>& GetImageLoaders() const { return m_loaders; }
    const std::shared_ptr<CSurfaceManager>& GetSurfaceManager() const { return m_surfaces; }
    // Transitions from the current picture to the pending one. Each begin returns the id of the
    // tween that drives it (the interpreter finishes it at once on a click or while skipping);
    // a transition begun while another runs replaces it. The rule transition gives 0 and the
    // message when the rule image cannot be used.
    int BeginCrossFade(int time);
    int BeginRuleTransition(const std::string& rule, int vague, int time, std::string& message);
    // Ends the running transition and commits the pending state.
    void EndTransition();
    // Tells whether a debug skip runs, in which case a transition's own end is left to the skip.
    void SetDebugSkipQuery(std::function<bool()> query) { m_debugSkipping = std::move(query); }
    int GetRulePosition() const { return m_threshold; }
    int GetRuleVague() const { return m_vague; }
    bool IsCaptureNeeded() const { return m_captureNeeded; }
    // The old picture under a transition; without pixels until the first transition draws.
    const SurfacePtr& GetTransitionSurface() const { return m_transitionSurface; }

    const LayerPtr& GetTransitionLayer() const { return m_transitionLayer; }
    const SurfacePtr& GetRuleSurface() const { return m_ruleSurface; }
    int GetTransitionState() const { return m_transition; }
    // What every layer of the stage shares; null before Initialize.
    const DisplayContextPtr& GetContext() const { return m_context; }
    int GetLogicalWidth() const { return m_logicalWidth; }
    int GetLogicalHeight() const { return m_logicalHeight; }
    // The matrix the layers are drawn through (identity for a renderer that scales as it
    // presents), and the view: the logical screen's scale and place in the client area.
    const CMatrix2D& GetViewMatrix() const { return m_viewMatrix; }
    float GetViewScale() const { return m_viewScale; }
    float GetViewOffsetX() const { return m_viewOffsetX; }
    float GetViewOffsetY() const { return m_viewOffsetY; }
    const LayerPtr& GetSideLayer(int i) const { return m_sideLayers[i & 1]; }
    const SurfacePtr& GetSideSurface() const { return m_sideSurface; }

    // Layers drawn above the root: system overlays (in name order), message layers (in name
    // order, hidden ones skipped) and one top overlay.
    std::map<std::string, LayerPtr>& Overlays() { return m_overlays; }
    std::map<std::string, LayerPtr>& MessageLayers() { return m_messageLayers; }
    void SetTopOverlay(LayerPtr layer) { m_topOverlay = std::move(layer); }
    const LayerPtr& GetTopOverlay() const { return m_topOverlay; }

private:
    void layout();
    void drawAbove(bool drawing);
    void drawTransition();
    // Stops the running transition's tween and undoes what it did to the transition layer.
    void abandonTransition();
    std::function<void()> transitionEnd();

    IWindow* m_window = nullptr;
    std::shared_ptr<CFileFactory> m_files;
    std::shared_ptr<CImageLoaders> m_loaders;
    DisplayContextPtr m_context;
    RendererPtr m_renderer;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    std::shared_ptr<CSolvaneLayer> m_root;
    LayerPtr m_transitionLayer;
    SurfacePtr m_ruleSurface;
    // Sized on the first transition: a render target of the screen's size costs start-up time
    // and memory that a game without transitions never needs.
    SurfacePtr m_transitionSurface;
    bool m_transitionSurfaceMade = false;
    int m_transition = TRANSITION_NONE;
    int m_threshold = 0;  // the rule position
    int m_vague = 32;
    int m_transitionTween = 0;
    // Counts begun transitions, so that the completion of a replaced one ends nothing.
    uint64_t m_transitionSerial = 0;
    std::function<bool()> m_debugSkipping;
    bool m_captureNeeded = true;
    std::map<std::string, LayerPtr> m_overlays;
    std::map<std::string, LayerPtr> m_messageLayers;
    LayerPtr m_topOverlay;
    CMatrix2D m_plainMatrix;
    CMatrix2D m_viewMatrix;
    float m_viewScale = 1;
    float m_viewOffsetX = 0;
    float m_viewOffsetY = 0;
    bool m_sideCut = false;
    // The renderer scales as it presents: the bars go to its present, not to the side layers.
    bool m_presentScaled = false;
    LayerPtr m_sideLayers[2];
    SurfacePtr m_sideSurface;
    SurfacePtr m_sidePicture;
    SurfacePtr m_snapshot;  // the last captured frame
    int m_logicalWidth = 0;
    int m_logicalHeight = 0;
    int m_clearFrames = 2;
    bool m_drawn = false;
    bool m_invalid = true;
    uint64_t m_drawnFrames = 0;
    // The layers drawn above the root by the last drawn frame, in order. Only compared, never
    // followed: a layer that took a freed one's address has never been drawn and reports a change.
    std::vector<const ILayer*> m_drawnAbove;
};

}  // namespace solvane
