// The surface layer of the GPU renderer: the same layer as in software, drawn as one textured
// quad; into targets that keep their pixels in memory it draws in software.
#pragma once

#include <memory>

#include "display/SurfaceLayer.h"
#include "render/opengl/GpuSurface.h"
#include "render/software/LayerDraw.h"

namespace solvane {

class CGpuRenderer;

class CGpuLayer : public CLayer {
public:
    explicit CGpuLayer(const std::shared_ptr<CGpuRenderer>& renderer, CInputBase* input = CInputBase::Get());
    CGpuLayer(const CGpuLayer&) = default;
    CGpuLayer& operator=(const CGpuLayer&) = default;

    // A copy is a GPU layer too; it never shares the scratch surfaces.
    IDisplayObject* Clone(bool copyState) const override;
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;

private:
    void drawSoftware(const CMatrix2D& world, float opacity, int dirty);
    // The image as a texture of this renderer; a surface of another kind is copied first.
    CGpuSurface* gpuImage(ISurface& image, std::shared_ptr<CGpuSurface>& scratch, bool changed);
    // Recomputes the rule mask from the mask image; null when it cannot be made.
    CGpuSurface* ruleMask(ISurface& rule, int vague, int position);
    // The image with the colour key written into its alpha, for the effect, which has no key.
    CGpuSurface* keyedImage(CGpuSurface& image);
    // The render target a turned or scaled layer is sampled into before the effect composes it;
    // null when it cannot be made.
    CGpuSurface* sampledCopy(int width, int height);
    // Composes the quad into a target with alpha through the effect.
    void drawEffect(CGpuSurface& target, GLuint imageTexture, GLuint maskTexture, int imageWidth,
                    int imageHeight, const float* vertices, int alphaByte);

    CGpuRenderer* m_gpu = nullptr;  // kept alive by the renderer reference of CLayer
    CLayerDrawCache m_softCache;    // for drawing into memory targets
    std::shared_ptr<CGpuSurface> m_imageCopy;
    std::shared_ptr<CGpuSurface> m_maskCopy;
    std::shared_ptr<CGpuSurface> m_ruleMask;
    std::shared_ptr<CGpuSurface> m_keyedImage;
    std::shared_ptr<CGpuSurface> m_sampledCopy;  // a turned or scaled layer sampled into place
};

}  // namespace solvane
