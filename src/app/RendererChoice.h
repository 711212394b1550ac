// The one place that knows the renderers: OpenGL where asked for and a context can be had, the
// software renderer otherwise; and for a window, whether the OpenGL on offer is worth having (a
// software rasteriser is slower than our own software renderer).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "render/GraphicsRenderer.h"
#include "stage/Stage.h"

namespace solvane {

class CDynamicVariables;
class IWindow;

class CRendererChoice {
public:
    RendererPtr renderer;  // bound to the window; null when none could be
    bool software = false;
    // "software" (with why in brackets when a window had a choice), or "OpenGL (renderer, version)".
    std::string name;
    // Why OpenGL was not used when it was tried ("" otherwise).
    std::string gpuFailure;
};

// Tries OpenGL when `options.tryGpu` is set and software is not forced, then software. True when
// no renderer can bind to the window.
[[nodiscard]] bool CreateRenderer(IWindow* window, const CStage::COptions& options, CRendererChoice& choice);

// What a run was told about its renderer.
class CRendererRequest {
public:
    std::string option;          // --renderer: "software", "opengl" or ""
    std::string key;             // RENDERER of [SOLVANE] as written ("" when absent)
    bool forceSoftware = false;  // /fsr or FORCE_SOFTWARE_RENDER

    static CRendererRequest FromSettings(const CDynamicVariables& settings);
};

// Everything a window's renderer is chosen by. The choice is made before anything is loaded and,
// when it cannot be, once more after the probe (the real context of the window) told its driver.
class CRendererFacts {
public:
    CRendererRequest request;
    // Mesa's own switches, which decide without loading anything.
    std::string libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
    std::string galliumDriver;        // GALLIUM_DRIVER
    // The GL_RENDERER an earlier start found with the same display and drivers.
    std::optional<std::string> cached;
    // The GL_RENDERER of the context just made; "" when none could be made.
    std::optional<std::string> probed;
};

enum RENDERER_VERDICT {
    VERDICT_SOFTWARE,  // software; the why says so when anything but the driver's failure decided
    VERDICT_OPENGL,    // OpenGL, whatever draws it (software only when no context can be had)
    VERDICT_PROBE,     // make the context and ask again with its GL_RENDERER
};

class CRendererVerdict {
public:
    RENDERER_VERDICT verdict = VERDICT_PROBE;
    std::string why;  // for the log, "" when there is nothing to say
};

// The command line first (--renderer, then /fsr and FORCE_SOFTWARE_RENDER, which beat an OpenGL
// request), then RENDERER of [SOLVANE], then Mesa's switches, then the probed or cached driver.
CRendererVerdict ChooseWindowRenderer(const CRendererFacts& facts);
// True when GL_RENDERER names a rasteriser that runs on the processor (any case).
bool IsSoftwareRasteriser(std::string_view glRenderer);

// The cache of probed drivers: a small text file, one line per display and driver set, found by
// a key made of what decides the driver without loading it. A bad or unreadable file is ignored
// and replaced by the next write.
//
// The key of the current display on SDL video driver `videoDriver`, "" when it has none that can
// be told apart from another (a remote X display, a driver without a display).
std::string RendererCacheKey(const std::string& videoDriver);
// $XDG_CACHE_HOME/solvane/renderer, ~/.cache/solvane/renderer by default.
std::string RendererCachePath();
// The GL_RENDERER kept for `key` in the cache's text.
std::optional<std::string> FindCachedRenderer(std::string_view text, const std::string& key);
// The cache's text with `glRenderer` kept for `key`: the newest first, the oldest dropped beyond a
// few displays.
std::string RememberRenderer(std::string_view text, const std::string& key, const std::string& glRenderer);
// The file's text, "" when it is missing, unreadable or too large to be a cache.
std::string ReadRendererCache(const std::string& path);
// Replaces the file as a whole (temporary file, flush, rename); true on failure.
[[nodiscard]] bool WriteRendererCache(const std::string& path, const std::string& text);

// Hints for SDL that must be set before its video starts, for a window's OpenGL to be made with
// one context.
void SetVideoHints();
// (Re)creates the window, hidden, made for an OpenGL context or not; true on failure with the
// reason in `error`.
using WindowMaker = std::function<bool(bool opengl, std::string& error)>;
// Creates the window through `makeWindow` and the renderer that draws into it. When the verdict
// needs a probe, the probe is the window's own OpenGL context: kept when a GPU draws it, else
// dropped with its window before anything is built on it, and a window without OpenGL is made
// instead. True when no window can be made (`error` says why); a window without a renderer is no
// failure (`choice.renderer` is null).
[[nodiscard]] bool OpenRendererWindow(IWindow& window, const WindowMaker& makeWindow,
                                      const CRendererRequest& request, CRendererChoice& choice,
                                      std::string& error);

}  // namespace solvane
