// The GPU renderer on OpenGL 3.3 core: layers are drawn as textured quads into a back-buffer
// framebuffer (or a render-target surface); the frame is read back for captures and screenshots.
#pragma once

#include <memory>
#include <string>

#include "render/GraphicsRenderer.h"
#include "render/opengl/GlDevice.h"
#include "render/opengl/GpuEffect.h"
#include "render/opengl/GpuSurface.h"

namespace solvane {

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    // `videoDriver` as for CGlDevice::Create: "offscreen" for headless runs and tests.
    explicit CGpuRenderer(std::string videoDriver = "offscreen") : m_videoDriver(std::move(videoDriver)) {}
    ~CGpuRenderer() override;

    // Creates the GL context and a back buffer of the client size. True when no OpenGL 3.3 core
    // context can be had or the client area is empty; GetError says why.
    [[nodiscard]] bool Initialize(IWindow* window) override;
    void BeginScene() override;
    void EndScene() override;
    void ClearScreen() override;
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    ISurface* GetRenderTarget() override;
    void SetRenderTarget(const SurfacePtr& surface) override;
    SurfacePtr GetRenderTargetPtr() override;
    void CaptureScreen(ISurface& surface) override;
    int GetDrawMode() const override { return m_drawMode; }
    void SetDrawMode(int mode) override { m_drawMode = mode; }
    // The effect text in use (the built-in one at first; empty when none is in use). Setting one
    // compiles it (see CGpuEffect for what the text holds; the built-in text's passes are compiled
    // as they are first drawn with instead); true when no effect is in use
    // afterwards: the text is empty or does not compile, which is reported with the compiler's
    // message. Without an effect, render targets with alpha are made as memory surfaces and drawn
    // into in software. Before Initialize the text is only kept; Initialize takes it.
    std::string GetEffectSource() const override;
    bool SetEffectSource(const std::string& source) override;
    std::unique_ptr<ILayerPainter> CreateLayerPainter() override;
    SurfacePtr CreateSurface() override;

    // After the window's client size changed: a back buffer of the new size (its picture is
    // drawn again by the next frame). True when the client area is empty or no buffer of that
    // size can be made; the old one stays.
    [[nodiscard]] bool Resize() override;

    // Asked about the context's GL_RENDERER before anything is built on it (see CGlDevice::Create);
    // a refusal fails Initialize.
    void SetRendererCheck(CGlDevice::RendererCheck check) { m_rendererCheck = std::move(check); }
    const std::string& GetError() const { return m_error; }
    // "OpenGL (<GL_RENDERER>, <GL_VERSION>)" once initialised.
    std::string Describe() const;
    const GlDevicePtr& GetDevice() const { return m_device; }
    // Null before Initialize; InUse tells whether layers compose into alpha targets through it.
    const std::shared_ptr<CGpuEffect>& GetEffect() const { return m_effect; }
    // The GPU surface drawn into, null when the target keeps its pixels in memory.
    CGpuSurface* GetGpuTarget();
    // Binds the current target's framebuffer and viewport for drawing.
    void BindTarget();

private:
    std::string m_videoDriver;
    CGlDevice::RendererCheck m_rendererCheck;
    GlDevicePtr m_device;
    IWindow* m_window = nullptr;
    std::shared_ptr<CGpuSurface> m_backBuffer;
    SurfacePtr m_target;  // null: the back buffer
    int m_width = 0;
    int m_height = 0;
    int m_drawMode = DRAW_BLEND;
    std::string m_error;
    std::string m_effectSource = CGpuEffect::BuiltInSource();
    std::shared_ptr<CGpuEffect> m_effect;
};

}  // namespace solvane
