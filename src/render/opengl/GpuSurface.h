// A surface of the GPU renderer: either pixels in memory mirrored into a texture on demand, or a
// render target that lives only on the GPU (a texture with a framebuffer object).
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "render/Surface.h"
#include "render/opengl/GlDevice.h"
#include "render/opengl/GpuEffect.h"

namespace solvane {

// Surfaces that are not render targets keep their pixels in memory, so that Lock, GetPixel, hit
// tests and pixel edits work as in software without reading the GPU back; every write access
// (GetLine, Fill, Clear, Create) marks the texture stale and it is uploaded again when drawn.
// GetLine marks only its row, and only the rows between the first and the last marked one go up
// again: a glyph page that gains a few glyphs a frame uploads those rows, not the page.
// A fill is only noted: its pixels are written when a row or pixel is first asked for, and a
// surface that is one colour throughout may be drawn without pixels or texture at all (a colour
// layer that covers the screen costs neither a pass over its memory nor an upload).
// Render targets keep their pixels on the GPU: Fill clears there, and locked rows are a read-back.
class CGpuSurface : public CSurface {
public:
    // `effect`: render targets of kinds other than BITS_32 may be made while it is in use (they
    // are only drawn into by the effect path).
    explicit CGpuSurface(GlDevicePtr device, std::shared_ptr<const CGpuEffect> effect = nullptr)
        : CSurface(BITS_32_ALPHA), m_device(std::move(device)), m_effect(std::move(effect)) {}
    ~CGpuSurface() override;

    // As CSurface; a render target also needs a texture and framebuffer on the GPU (true when the
    // GPU refuses them, when the size exceeds the largest texture, or for a kind other than
    // BITS_32 without an effect in use).
    [[nodiscard]] bool Create(int width, int height, int pixelBits, int flags) override;
    int GetFlags() const override { return m_flags; }
    // A render target is read back from the GPU on the first row asked for while locked; rows
    // handed out are written to the GPU again by the last Unlock. Unlocked it has no rows.
    void Lock() override;
    void Unlock() override;
    uint8_t* GetLine(int y) override;
    // A row only to be read: it leaves the texture as it is (null as for GetLine).
    const uint8_t* ReadLine(int y);
    uint32_t GetPixel(const TPoint<int>& p) override;
    void Fill(uint32_t value) override;
    void Clear() override { Fill(0); }
    // Whether every pixel holds `value` (as Fill was given it) since the last fill: no row has been
    // handed out for writing since. Never for a render target.
    bool IsUniform(uint32_t& value) const {
        value = m_fillValue;
        return m_uniform;
    }

    // Uploads of memory pixels to the texture, and the bytes they sent, since the surface was made.
    uint64_t Uploads() const { return m_uploads; }
    uint64_t UploadedBytes() const { return m_uploadedBytes; }

    bool IsRenderTarget() const { return m_framebuffer != 0; }
    GLuint Framebuffer() const { return m_framebuffer; }
    // The texture holding the current pixels, uploaded first when they changed; 0 when the surface
    // has no pixels or the upload failed (reported once per failure). While the back copy of a
    // render target is valid, that copy is given, so that a target never samples itself.
    GLuint Texture();
    // The copy of a render target that the effect reads as the target's old pixels, refreshed
    // now; 0 when it cannot be made (reported). Valid until InvalidateBackCopy.
    GLuint RefreshBackCopy();
    void InvalidateBackCopy() { m_backValid = false; }

private:
    void release();
    [[nodiscard]] bool createTexture(GLuint& texture, int width, int height, int pixelBits, GLint filter);
    void setSwizzle(int pixelBits);
    // Rows of a locked render target from the GPU; false when the read failed (reported).
    bool readBack();
    template <class READ>
    void readFromFramebuffer(READ&& read);
    void writeBack();
    uint8_t* targetLine(int y);
    // Writes a fill that was only noted into the memory pixels.
    void applyFill();

    GlDevicePtr m_device;
    std::shared_ptr<const CGpuEffect> m_effect;
    int m_flags = 0;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
    GLuint m_backTexture = 0;
    bool m_backValid = false;
    int m_locks = 0;
    std::vector<uint8_t> m_readBack;  // a locked render target's rows, empty until asked for
    bool m_readBackWritten = false;   // rows were handed out for writing
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    int m_textureBits = -1;
    bool m_stale = true;  // memory pixels differ from the texture throughout
    int m_dirtyTop = 0;   // else rows [m_dirtyTop, m_dirtyBottom) differ from it
    int m_dirtyBottom = 0;
    uint64_t m_uploads = 0;
    uint64_t m_uploadedBytes = 0;
    bool m_uniform = false;      // every pixel is m_fillValue
    bool m_fillPending = false;  // ... but the memory pixels are not written yet
    uint32_t m_fillValue = 0;
    bool m_failed = false;  // the texture could not be made; reported, tried again after a write
};

}  // namespace solvane
