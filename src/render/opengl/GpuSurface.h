// A surface of the GPU renderer: either pixels in memory mirrored into a texture on demand, or a
// render target that lives only on the GPU (a texture with a framebuffer object).
#pragma once

#include <epoxy/gl.h>

#include <memory>

#include "render/Surface.h"
#include "render/opengl/GlDevice.h"

namespace solvane {

// Surfaces that are not render targets keep their pixels in memory, so that Lock, GetPixel, hit
// tests and pixel edits work as in software without reading the GPU back; every write access
// (GetLine, Fill, Clear, Create) marks the texture stale and it is uploaded again when drawn.
// Render targets have no memory pixels: GetLine gives null, Fill clears on the GPU.
class CGpuSurface : public CSurface {
public:
    // `effects`: whether render targets of kinds other than BITS_32 may be made (they are only
    // drawn into by the effect path).
    explicit CGpuSurface(GlDevicePtr device, bool effects = false)
        : CSurface(BITS_32_ALPHA), m_device(std::move(device)), m_effects(effects) {}
    ~CGpuSurface() override;

    // As CSurface; a render target also needs a texture and framebuffer on the GPU (true when the
    // GPU refuses them, when the size exceeds the largest texture, or for a kind other than
    // BITS_32 without effects).
    [[nodiscard]] bool Create(int width, int height, int pixelBits, int flags) override;
    int GetFlags() const override { return m_flags; }
    uint8_t* GetLine(int y) override;
    uint32_t GetPixel(const TPoint<int>& p) override;
    void Fill(uint32_t value) override;
    void Clear() override { Fill(0); }

    bool IsRenderTarget() const { return m_framebuffer != 0; }
    GLuint Framebuffer() const { return m_framebuffer; }
    // The texture holding the current pixels, uploaded first when they changed; 0 when the surface
    // has no pixels or the upload failed (reported once per failure).
    GLuint Texture();

private:
    void release();
    [[nodiscard]] bool createTexture(int width, int height, int pixelBits);
    void setSwizzle(int pixelBits);

    GlDevicePtr m_device;
    bool m_effects = false;
    int m_flags = 0;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    int m_textureBits = -1;
    bool m_stale = true;    // memory pixels differ from the texture
    bool m_failed = false;  // the texture could not be made; reported, tried again after a write
};

}  // namespace solvane
