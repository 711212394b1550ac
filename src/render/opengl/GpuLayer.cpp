// Drawing one surface layer on the GPU: the quad, its source region, mask or rule, colour key,
// draw mode 1 and the blend state of each mode. Quads go to the device's batch, so that runs of
// layers with the same textures, blending and target are drawn together.
#include "render/opengl/GpuLayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/ForeignAllocations.h"
#include "render/opengl/GpuRenderer.h"
#include "render/software/LayerDraw.h"

namespace solvane {

namespace {

// The opacity byte, rounded to nearest as in software.
int OpacityByte(float opacity) {
    const float scaled = opacity * 255.0f + 0.5f;
    if (!(scaled >= 0.0f)) return 0;
    return scaled >= 256.0f ? 255 : int(std::floor(scaled));
}

bool Finite(const CMatrix2D& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

// Whether the shader's 32-bit integers hold every position of the grid and its steps. Positions
// are linear in the pixel, so the corners bound them; wrapping products in between do no harm.
bool FitsShaderIntegers(const CSampleGrid& g) {
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    for (int64_t step : {g.duX, g.dvX, g.duY, g.dvY})
        if (!fits(step)) return false;
    for (int64_t i : {int64_t(0), int64_t(g.dest.width) - 1}) {
        for (int64_t j : {int64_t(0), int64_t(g.dest.height) - 1}) {
            if (!fits(g.u0 + i * g.duX + j * g.duY) || !fits(g.v0 + i * g.dvX + j * g.dvY)) return false;
        }
    }
    return true;
}

// The four corners of the region (ox, oy, rw, rh) of an image placed by `world`: position and
// image coordinates each, in drawing order.
std::array<float, 16> ImageQuad(const CMatrix2D& world, float ox, float oy, float rw, float rh) {
    const float corners[4][2] = {{0, 0}, {rw, 0}, {rw, rh}, {0, rh}};
    std::array<float, 16> v{};
    for (size_t i = 0; i < 4; ++i) {
        const TPoint<float> p = world.Apply(corners[i][0], corners[i][1]);
        v[i * 4 + 0] = p.x;
        v[i * 4 + 1] = p.y;
        v[i * 4 + 2] = ox + corners[i][0];
        v[i * 4 + 3] = oy + corners[i][1];
    }
    return v;
}

// Sends the four corners (position and image coordinates each) and draws them as one quad.
void DrawQuad(CGlDevice& device, const float* vertices) {
    glBindVertexArray(device.QuadArray());
    glBindBuffer(GL_ARRAY_BUFFER, device.QuadBuffer());
    glBufferSubData(GL_ARRAY_BUFFER, 0, 16 * sizeof(float), vertices);
    // The driver builds its pipeline variants on first use and keeps them for good.
    CForeignAllocations driver;
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

}  // namespace

void CGpuLayer::drawSoftware(const CLayerDrawInput& in) {
    DrawLayerImage(*m_gpu, in, m_softCache);
}

CGpuSurface* CGpuLayer::gpuImage(ISurface& image, std::shared_ptr<CGpuSurface>& scratch, bool changed) {
    auto* gpu = dynamic_cast<CGpuSurface*>(&image);
    if (gpu) return gpu;
    // A plain memory surface (made without the renderer): copied into a surface of ours. It cannot
    // tell us when it changes, so the copy is refreshed whenever the layer's appearance changed.
    const int w = image.GetWidth(), h = image.GetHeight(), bits = image.GetPixelBits();
    const bool fresh =
        !scratch || scratch->GetWidth() != w || scratch->GetHeight() != h || scratch->GetPixelBits() != bits;
    if (fresh) {
        scratch = std::make_shared<CGpuSurface>(m_gpu->GetDevice());
        if (scratch->Create(w, h, bits, 0)) {
            scratch.reset();
            return nullptr;
        }
    }
    if (fresh || changed) {
        const size_t pitch = size_t(scratch->GetPitch());
        image.Lock();
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = image.GetLine(y);
            uint8_t* d = scratch->GetLine(y);
            if (s && d) std::memcpy(d, s, pitch);
        }
        image.Unlock();
    }
    return scratch.get();
}

CGpuSurface* CGpuLayer::ruleMask(ISurface& rule, int vague, int position) {
    const int w = rule.GetWidth(), h = rule.GetHeight();
    if (!m_ruleMask || m_ruleMask->GetWidth() != w || m_ruleMask->GetHeight() != h) {
        m_ruleMask = std::make_shared<CGpuSurface>(m_gpu->GetDevice());
        if (m_ruleMask->Create(w, h, ISurface::BITS_8, 0)) {
            m_ruleMask.reset();
            return nullptr;
        }
    }
    uint8_t level[256];
    RuleLevels(position, vague, level);
    rule.Lock();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rule.GetLine(y);
        uint8_t* d = m_ruleMask->GetLine(y);
        if (!s || !d) break;
        for (int x = 0; x < w; ++x)
            d[x] = level[s[x]];
    }
    rule.Unlock();
    return m_ruleMask.get();
}

CGpuSurface* CGpuLayer::keyedImage(CGpuSurface& image, uint32_t colorKey) {
    const int w = image.GetWidth(), h = image.GetHeight(), bits = image.GetPixelBits();
    if (bits == ISurface::BITS_8) return nullptr;
    if (!m_keyedImage || m_keyedImage->GetWidth() != w || m_keyedImage->GetHeight() != h) {
        m_keyedImage = std::make_shared<CGpuSurface>(m_gpu->GetDevice());
        if (m_keyedImage->Create(w, h, ISurface::BITS_32_ALPHA, 0)) {
            m_keyedImage.reset();
            return nullptr;
        }
    }
    // Made anew at every draw: the image's pixels may have been edited without the layer knowing.
    // Only the effect path needs it, and that draws only when an intermediate picture is rebuilt.
    const uint32_t key = colorKey & 0xFFFFFFu;
    image.Lock();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = image.ReadLine(y);
        uint8_t* d = m_keyedImage->GetLine(y);
        if (!s || !d) break;
        for (int x = 0; x < w * 4; x += 4) {
            const uint32_t rgb = uint32_t(s[x]) | uint32_t(s[x + 1]) << 8 | uint32_t(s[x + 2]) << 16;
            std::memcpy(d + x, s + x, 3);
            d[x + 3] = rgb == key ? 0 : 255;
        }
    }
    image.Unlock();
    return m_keyedImage.get();
}

CGpuSurface* CGpuLayer::sampledCopy(int width, int height) {
    if (!m_sampledCopy || m_sampledCopy->GetWidth() != width || m_sampledCopy->GetHeight() != height) {
        m_sampledCopy = std::make_shared<CGpuSurface>(m_gpu->GetDevice(), m_gpu->GetEffect());
        if (m_sampledCopy->Create(width, height, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET)) {
            m_sampledCopy.reset();
            return nullptr;
        }
    }
    return m_sampledCopy.get();
}

bool CGpuLayer::drawEffect(CGpuSurface& target, int mode, GLuint imageTexture, GLuint maskTexture,
                           int imageWidth, int imageHeight, const float* vertices, int alphaByte) {
    const CGpuEffect::CPass* found = m_gpu->GetEffect()->Use(CGpuEffect::PassFor(mode, maskTexture != 0));
    if (!found) return false;
    const CGpuEffect::CPass& pass = *found;
    // The effect reads the target's old pixels from a copy; sampling the target while drawing
    // into it is undefined.
    m_gpu->GetDevice()->FlushQuads();
    const GLuint backTexture = target.RefreshBackCopy();
    if (!backTexture) return true;
    m_gpu->BindTarget();
    glUseProgram(pass.id);
    glUniform2f(pass.targetSize, float(target.GetWidth()), float(target.GetHeight()));
    glUniform2f(pass.imageSize, float(imageWidth), float(imageHeight));
    // A keyed layer shows its pixels at the opacity byte itself, where other layers scale their
    // alpha by it in 1/256 steps ((255 * a) >> 8 = a - 1): one more step evens that out.
    const int shownAlpha = mode == MODE_COLORKEY && alphaByte < 254 ? alphaByte + 1 : alphaByte;
    glUniform1f(pass.opacity, float(shownAlpha) / 255.0f);
    glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_BACK);
    glBindTexture(GL_TEXTURE_2D, backTexture);
    glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_MASK);
    glBindTexture(GL_TEXTURE_2D, maskTexture);
    glActiveTexture(GL_TEXTURE0 + CGpuEffect::UNIT_FORE);
    glBindTexture(GL_TEXTURE_2D, imageTexture);
    glDisable(GL_BLEND);
    DrawQuad(*m_gpu->GetDevice(), vertices);
    target.InvalidateBackCopy();
    return true;
}

void CGpuLayer::Draw(const CLayerDrawInput& in) {
    ISurface* imagePtr = in.image;
    if (!m_gpu || !imagePtr) return;
    const CMatrix2D& world = in.world;
    const float opacity = in.opacity;
    CGpuSurface* target = m_gpu->GetGpuTarget();
    if (!target) {
        drawSoftware(in);
        return;
    }
    // Targets with alpha are composed by the effect. One made while an effect was in use that has
    // been dropped since is drawn into in software, on its pixels read back.
    const bool composed = target->GetPixelBits() != ISurface::BITS_32;
    const auto drawComposedInSoftware = [&] {
        target->Lock();
        drawSoftware(in);
        target->Unlock();
    };
    if (composed && !(m_gpu->GetEffect() && m_gpu->GetEffect()->InUse())) {
        drawComposedInSoftware();
        return;
    }
    if (!(in.xScale > 0) || !(in.yScale > 0) || !Finite(world)) return;
    const GlDevicePtr& device = m_gpu->GetDevice();
    if (!device) return;
    const bool changed = in.changed;
    CGpuSurface* image = gpuImage(*imagePtr, m_imageCopy, changed);
    if (composed && image && in.mode == MODE_COLORKEY) image = keyedImage(*image, in.colorKey);
    if (!image || image == target || image->GetWidth() < 1 || image->GetHeight() < 1) return;
    const int iw = image->GetWidth(), ih = image->GetHeight();

    // The mask: the layer's own, or the rule mask made from it; only an 8-bit mask of the image's
    // size is used.
    CGpuSurface* mask = nullptr;
    ISurface* maskPtr = in.mask;
    if (maskPtr && maskPtr->GetPixelBits() == ISurface::BITS_8 && maskPtr->GetWidth() == iw &&
        maskPtr->GetHeight() == ih) {
        const int vague = in.ruleVague, position = in.rulePosition;
        mask = vague >= 0 ? ruleMask(*maskPtr, vague, position) : gpuImage(*maskPtr, m_maskCopy, changed);
    }

    // The source region: the clip rectangle when it has an area, else the whole image.
    const TRect<float>& clip = in.clip;
    float ox = 0, oy = 0, rw = float(iw), rh = float(ih);
    if (clip.width != 0 && clip.height != 0) {
        if (!std::isfinite(clip.left) || !std::isfinite(clip.top) || !(clip.width >= 1) ||
            !(clip.height >= 1) || !(clip.width <= ISurface::MAX_SIDE) ||
            !(clip.height <= ISurface::MAX_SIDE))
            return;
        ox = std::floor(clip.left);
        oy = std::floor(clip.top);
        rw = std::floor(clip.width);
        rh = std::floor(clip.height);
    }
    const int left = int(std::max(0.0f, std::min(ox, float(iw)))),
              top = int(std::max(0.0f, std::min(oy, float(ih))));
    const int right = int(std::min(float(iw), std::max(0.0f, ox + rw))) - 1;
    const int bottom = int(std::min(float(ih), std::max(0.0f, oy + rh))) - 1;
    if (right < left || bottom < top) return;

    const int mode = in.mode;
    const int alphaByte = OpacityByte(opacity);
    const bool blend =
        alphaByte != 255 || mode != MODE_NORMAL || image->GetPixelBits() != ISurface::BITS_32 || mask;
    const bool plainPlacement = world.IsIdentityLinear() && !mask && !(clip.width != 0 && clip.height != 0);
    // An opaque layer of one colour that is neither turned, scaled nor clipped writes that colour
    // over its rectangle: a clear of the rectangle does it without the image's pixels, texture or
    // the layer program.
    uint32_t fillValue = 0;
    const bool fill = !composed && !blend && plainPlacement && image->IsUniform(fillValue) &&
                      iw <= device->MaxTextureSize() && ih <= device->MaxTextureSize();
    GLuint imageTexture = 0, maskTexture = 0;
    if (!fill) {
        imageTexture = image->Texture();
        maskTexture = mask ? mask->Texture() : 0;
        if (!imageTexture || (mask && !maskTexture)) return;
    }

    if (m_gpu->GetDrawMode() == IGraphicsRenderer::DRAW_REPLACE) {
        // The layer replaces the target: it starts from transparent black and blends as usual.
        device->FlushQuads();
        m_gpu->BindTarget();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        m_gpu->SetDrawMode(IGraphicsRenderer::DRAW_BLEND);
    }

    // A plain layer (not turned or scaled, no clip, no mask) lands on whole pixels as in software,
    // which rounds a position of exactly one half up; the pixel-centre rule would round it down.
    CMatrix2D placed = world;
    if (plainPlacement) {
        placed.tx = float(std::floor(double(world.tx) + 0.5));
        placed.ty = float(std::floor(double(world.ty) + 0.5));
    }
    // The pixels the layer may cover and where each samples the image, as the software copy
    // steps them; the shader leaves out those that sample nothing.
    constexpr float kOriginLimit = float(1 << 24);
    TRect<int> bounds;
    CSampleGrid grid;
    if (LayerBounds(placed, int(rw), int(rh), bounds) ||
        PlanSampleGrid(placed, bounds, int(std::clamp(ox, -kOriginLimit, kOriginLimit)),
                       int(std::clamp(oy, -kOriginLimit, kOriginLimit)), target->GetWidth(),
                       target->GetHeight(), grid) ||
        !FitsShaderIntegers(grid))
        return;
    if (fill) {
        device->FlushQuads();
        m_gpu->BindTarget();
        // A cleared part of a target may have the driver build a pipeline it keeps for good.
        CForeignAllocations driver;
        glEnable(GL_SCISSOR_TEST);
        glScissor(grid.dest.left, grid.dest.top, grid.dest.width, grid.dest.height);
        glClearColor(float((fillValue >> 16) & 0xFF) / 255.0f, float((fillValue >> 8) & 0xFF) / 255.0f,
                     float(fillValue & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        return;
    }

    CGlDevice::CQuadState state;
    state.framebuffer = target->Framebuffer();
    state.targetWidth = target->GetWidth();
    state.targetHeight = target->GetHeight();
    state.image = imageTexture;
    state.mask = maskTexture;
    // Normal and colour-key layers blend alike, so they may share a batch.
    const bool ownBlend = mode == MODE_ADD || mode == MODE_MULTIPLY || mode == MODE_SCREEN;
    state.blend = !blend ? CGlDevice::BLEND_OFF : ownBlend ? mode : MODE_NORMAL;
    state.plain = mode == MODE_NORMAL && plainPlacement;
    CGlDevice::CQuadStyle style;
    style.region[0] = left;
    style.region[1] = top;
    style.region[2] = right;
    style.region[3] = bottom;
    style.opacity = alphaByte;
    // Only the modes the program knows are passed on; any other draws as normal, as before.
    style.flags = mode >= MODE_NORMAL && mode <= MODE_SCREEN ? mode : MODE_NORMAL;
    if (mask) style.flags |= CGlDevice::STYLE_MASK;
    if (mode == MODE_COLORKEY) style.flags |= CGlDevice::STYLE_KEY;
    if (!world.IsIdentityLinear()) style.flags |= CGlDevice::STYLE_BILINEAR;
    if (image->GetPixelBits() == ISurface::BITS_32) style.flags |= CGlDevice::STYLE_OPAQUE;
    style.key = GLint(in.colorKey & 0xFFFFFFu);
    const int64_t origin[4] = {grid.u0, grid.v0, grid.dest.left, grid.dest.top};
    const int64_t steps[4] = {grid.duX, grid.dvX, grid.duY, grid.dvY};
    for (int i = 0; i < 4; ++i) {
        style.origin[i] = GLint(origin[i]);
        style.steps[i] = GLint(steps[i]);
    }
    if (composed) {
        if (world.IsIdentityLinear()) {
            if (!drawEffect(*target, mode, imageTexture, maskTexture, iw, ih,
                            ImageQuad(placed, ox, oy, rw, rh).data(), alphaByte))
                drawComposedInSoftware();
            return;
        }
        // Turned or scaled: the layer is first sampled into place (its mask included) as the
        // software copy is, and the effect composes that copy pixel for pixel.
        CGpuSurface* sampled = sampledCopy(grid.dest.width, grid.dest.height);
        if (!sampled) return;
        state.framebuffer = sampled->Framebuffer();
        state.targetWidth = sampled->GetWidth();
        state.targetHeight = sampled->GetHeight();
        state.blend = CGlDevice::BLEND_OFF;
        style.flags |= CGlDevice::STYLE_COPY;
        style.origin[2] = style.origin[3] = 0;
        device->QueueQuad(state, 0, 0, sampled->GetWidth(), sampled->GetHeight(), style);
        device->FlushQuads();
        const CMatrix2D at(1, 0, float(grid.dest.left), 0, 1, float(grid.dest.top));
        if (!drawEffect(*target, mode, sampled->Texture(), 0, sampled->GetWidth(), sampled->GetHeight(),
                        ImageQuad(at, 0, 0, float(sampled->GetWidth()), float(sampled->GetHeight())).data(),
                        alphaByte))
            drawComposedInSoftware();
        return;
    }
    device->QueueQuad(state, grid.dest.left, grid.dest.top, grid.dest.left + grid.dest.width,
                      grid.dest.top + grid.dest.height, style);
}

}  // namespace solvane
