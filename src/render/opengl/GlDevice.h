// The OpenGL 3.3 core context the GPU renderer draws with (an SDL window, hidden or shown), the
// shader programs layers are drawn by, the quad buffer and the batch of layer quads not yet
// drawn. Surfaces share it with the renderer.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace solvane {

class CGlDevice {
public:
    // Where the uniforms of a layer program live; everything else a layer needs travels with
    // its vertices, so that layers sharing textures, blending and target draw in one call.
    class CProgram {
    public:
        GLuint id = 0;
        GLint targetSize = -1;
        GLint image = -1;
        GLint mask = -1;
        bool failed = false;  // does not compile here (reported once); its quads are dropped
    };

    // What a run of batched quads shares; a quad with other state draws the run first.
    class CQuadState {
    public:
        GLuint framebuffer = 0;
        int targetWidth = 0;
        int targetHeight = 0;
        GLuint image = 0;
        GLuint mask = 0;
        int blend = BLEND_OFF;  // BLEND_OFF or the layer mode whose blend function is used
        // A normal layer that is not turned, scaled, clipped, masked or keyed: drawn by a
        // shorter program.
        bool plain = false;
        bool operator==(const CQuadState&) const = default;
    };
    static constexpr int BLEND_OFF = -1;

    // The per-layer values of a quad, as the layer program reads them.
    class CQuadStyle {
    public:
        GLint region[4] = {0, 0, 0, 0};  // readable texels: left, top, right, bottom (inclusive)
        GLint opacity = 255;             // the opacity byte
        GLint flags = 0;                 // the layer mode and the STYLE_ bits
        GLint key = 0;                   // the colour key as 0xRRGGBB
        // Where each pixel samples the image (see CSampleGrid): the 16.16 image position at the
        // quad's top-left pixel and that pixel, then the steps along a row and down a column.
        GLint origin[4] = {0, 0, 0, 0};  // u0, v0, left, top
        GLint steps[4] = {0, 0, 0, 0};   // duX, dvX, duY, dvY
    };
    static constexpr GLint STYLE_MASK = 8;
    static constexpr GLint STYLE_KEY = 16;
    static constexpr GLint STYLE_BILINEAR = 32;
    static constexpr GLint STYLE_OPAQUE = 64;
    // The sampled texel (mask included) is written as it is, and transparent black where the
    // layer has nothing: the copy of a turned or scaled layer that the effect then composes.
    static constexpr GLint STYLE_COPY = 128;
    // Quads held before the batch is drawn anyway, which bounds its buffer.
    static constexpr size_t MAX_BATCH_QUADS = 4096;

    // Told the context's GL_RENDERER as soon as it is known; false drops the context before
    // anything is built on it.
    using RendererCheck = std::function<bool(const std::string& glRenderer)>;

    // `videoDriver`: the SDL video driver to use ("offscreen" draws without any display; empty
    // lets SDL choose). With `window` (made with SDL_WINDOW_OPENGL after SetContextAttributes) the
    // context draws into that window, which stays its owner's; without, into a hidden window of
    // its own. On failure (a refusing `check` included) returns null and says why in `error`.
    static std::shared_ptr<CGlDevice> Create(const std::string& videoDriver, std::string& error,
                                             SDL_Window* window = nullptr, const RendererCheck& check = {});
    // What the context asks of its window: call before creating a window for Create.
    static void SetContextAttributes();
    ~CGlDevice();
    CGlDevice(const CGlDevice&) = delete;
    CGlDevice& operator=(const CGlDevice&) = delete;

    // Every GL call happens with this device's context current; several devices may exist (tests).
    void MakeCurrent();
    GLuint QuadArray() const { return m_vao; }
    GLuint QuadBuffer() const { return m_vbo; }
    int MaxTextureSize() const { return m_maxTextureSize; }
    const std::string& RendererName() const { return m_rendererName; }
    const std::string& VersionName() const { return m_versionName; }
    // Resizes the hidden window so that presenting can copy the whole back buffer; a window that
    // belongs to someone else keeps its size.
    void SetWindowSize(int width, int height);
    // Whether frames are shown in a window on screen (rather than kept off screen).
    bool ShowsFrames() const { return m_window && !m_ownsWindow; }
    // Draws the picture of `framebuffer` into the whole window, turned right side up, and shows it.
    void Present(GLuint framebuffer, int width, int height);

    // Adds one layer quad covering the target pixels left..right-1, top..bottom-1 to the batch;
    // the batch is drawn first when `state` differs from its own or it is full.
    void QueueQuad(const CQuadState& state, int left, int top, int right, int bottom,
                   const CQuadStyle& style);
    // Draws the batched quads. Anything that draws, reads pixels, or changes or deletes a texture
    // outside the batch calls this first, so that the quads land before it, in order.
    void FlushQuads();
    size_t QueuedQuads() const { return m_batch.size() / 6; }
    // Whether the layer program for plain normal layers (`plain`) or the general one has been
    // compiled: each is compiled when a batch first needs it, since compiling is slow on some
    // drivers and a picture may never need one of them.
    bool HasProgram(bool plain) const { return m_programs[plain ? 1 : 0].id != 0; }

    // Errors found while drawing (failed read-backs, failed uploads) go here; by default to stderr.
    void Report(const std::string& message);
    void SetReporter(std::function<void(const std::string&)> reporter) { m_reporter = std::move(reporter); }
    // Reports and clears any pending GL error; true when there was one.
    bool CheckError(const char* what);

private:
    CGlDevice() = default;
    // The layer program (compiled now if it was not yet), null when it does not compile.
    const CProgram* program(bool plain);
    bool windowAlive() const;

    // One batched vertex: position in target pixels, then the quad's style.
    class CBatchVertex {
    public:
        float x, y;
        GLint region[4];
        GLint opacity, flags, key;
        GLint origin[4];
        GLint steps[4];
    };

    SDL_Window* m_window = nullptr;
    bool m_ownsWindow = true;
    uint32_t m_windowId = 0;
    void* m_context = nullptr;
    bool m_videoStarted = false;
    CProgram m_programs[2];  // the general layer program, the one for plain normal layers
    GLuint m_vao = 0;
    GLuint m_vbo = 0;
    GLuint m_batchVao = 0;
    GLuint m_batchVbo = 0;
    CQuadState m_batchState;
    std::vector<CBatchVertex> m_batch;  // six vertices a quad, at most MAX_BATCH_QUADS quads
    int m_maxTextureSize = 0;
    std::string m_rendererName;
    std::string m_versionName;
    std::function<void(const std::string&)> m_reporter;
};

using GlDevicePtr = std::shared_ptr<CGlDevice>;

// Fixed-function blending for a layer of blend mode `mode` (CGlDevice::BLEND_OFF: none); the
// layer program has already folded the source alpha into the colour where a mode needs it
// (multiply, screen).
void SetLayerBlend(int mode);

// Compiles one shader program; true on failure with the compiler's or linker's log in `error`.
[[nodiscard]] bool CompileGlProgram(const char* vertexSource, const char* fragmentSource, GLuint& program,
                                    std::string& error);

}  // namespace solvane
