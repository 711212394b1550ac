// How the GPU renderer draws a surface layer: one textured quad; into targets that keep their
// pixels in memory it draws in software.
#pragma once

#include <memory>

#include "render/LayerPainter.h"
#include "render/opengl/GpuSurface.h"
#include "render/software/LayerDraw.h"

namespace solvane {

class CGpuRenderer;

class CGpuLayer : public ILayerPainter {
public:
    // The renderer outlives its painters: every layer that holds one also holds the renderer.
    explicit CGpuLayer(CGpuRenderer* renderer) : m_gpu(renderer) {}

    void Draw(const CLayerDrawInput& in) override;
    void Reset() override { m_softCache.Reset(); }
    // It never shares the scratch surfaces.
    std::unique_ptr<ILayerPainter> Clone() const override { return std::make_unique<CGpuLayer>(m_gpu); }

private:
    void drawSoftware(const CLayerDrawInput& in);
    // The image as a texture of this renderer; a surface of another kind is copied first.
    CGpuSurface* gpuImage(ISurface& image, std::shared_ptr<CGpuSurface>& scratch, bool changed);
    // Recomputes the rule mask from the mask image; null when it cannot be made.
    CGpuSurface* ruleMask(ISurface& rule, int vague, int position);
    // The image with the colour key written into its alpha, for the effect, which has no key.
    CGpuSurface* keyedImage(CGpuSurface& image, uint32_t colorKey);
    // The render target a turned or scaled layer is sampled into before the effect composes it;
    // null when it cannot be made.
    CGpuSurface* sampledCopy(int width, int height);
    // Composes the quad into a target with alpha through the effect. False when the effect's pass
    // does not compile, which leaves no effect in use: the layer is then drawn in software.
    [[nodiscard]] bool drawEffect(CGpuSurface& target, int mode, GLuint imageTexture, GLuint maskTexture,
                                  int imageWidth, int imageHeight, const float* vertices, int alphaByte);

    CGpuRenderer* m_gpu = nullptr;
    CLayerDrawCache m_softCache;  // for drawing into memory targets
    std::shared_ptr<CGpuSurface> m_imageCopy;
    std::shared_ptr<CGpuSurface> m_maskCopy;
    std::shared_ptr<CGpuSurface> m_ruleMask;
    std::shared_ptr<CGpuSurface> m_keyedImage;
    std::shared_ptr<CGpuSurface> m_sampledCopy;  // a turned or scaled layer sampled into place
};

}  // namespace solvane
