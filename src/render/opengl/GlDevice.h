// The OpenGL 3.3 core context the GPU renderer draws with (an SDL window, hidden or shown), the one
// shader program every layer is drawn by, and the quad buffer. Surfaces share it with the renderer.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct SDL_Window;

namespace solvane {

class CGlDevice {
public:
    // Where the uniforms of the layer program live.
    class CProgram {
    public:
        GLuint id = 0;
        GLint targetSize = -1;
        GLint image = -1;
        GLint mask = -1;
        GLint region = -1;
        GLint opacity = -1;
        GLint mode = -1;
        GLint useMask = -1;
        GLint useKey = -1;
        GLint key = -1;
        GLint bilinear = -1;
        GLint opaque = -1;
    };

    // `videoDriver`: the SDL video driver to use ("offscreen" draws without any display; empty
    // lets SDL choose). With `window` (made with SDL_WINDOW_OPENGL after SetContextAttributes) the
    // context draws into that window, which stays its owner's; without, into a hidden window of
    // its own. On failure returns null and says why in `error`.
    static std::shared_ptr<CGlDevice> Create(const std::string& videoDriver, std::string& error,
                                             SDL_Window* window = nullptr);
    // What the context asks of its window: call before creating a window for Create.
    static void SetContextAttributes();
    ~CGlDevice();
    CGlDevice(const CGlDevice&) = delete;
    CGlDevice& operator=(const CGlDevice&) = delete;

    // Every GL call happens with this device's context current; several devices may exist (tests).
    void MakeCurrent();
    const CProgram& Program() const { return m_program; }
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

    // Errors found while drawing (failed read-backs, failed uploads) go here; by default to stderr.
    void Report(const std::string& message);
    void SetReporter(std::function<void(const std::string&)> reporter) { m_reporter = std::move(reporter); }
    // Reports and clears any pending GL error; true when there was one.
    bool CheckError(const char* what);

private:
    CGlDevice() = default;
    [[nodiscard]] bool buildProgram(std::string& error);
    bool windowAlive() const;

    SDL_Window* m_window = nullptr;
    bool m_ownsWindow = true;
    uint32_t m_windowId = 0;
    void* m_context = nullptr;
    bool m_videoStarted = false;
    CProgram m_program;
    GLuint m_vao = 0;
    GLuint m_vbo = 0;
    int m_maxTextureSize = 0;
    std::string m_rendererName;
    std::string m_versionName;
    std::function<void(const std::string&)> m_reporter;
};

using GlDevicePtr = std::shared_ptr<CGlDevice>;

// Compiles one shader program; true on failure with the compiler's or linker's log in `error`.
[[nodiscard]] bool CompileGlProgram(const char* vertexSource, const char* fragmentSource, GLuint& program,
                                    std::string& error);

}  // namespace solvane
