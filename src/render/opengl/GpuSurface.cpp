// GPU surfaces: memory pixels uploaded lazily, or render targets backed by framebuffer objects.
#include "render/opengl/GpuSurface.h"

#include <algorithm>
#include <cstring>

#include "platform/ForeignAllocations.h"

namespace solvane {

namespace {

// Pixel kinds map to one texture format each: BGRA bytes as they are in memory, or one channel.
// An 8-bit render target is stored with four channels and keeps its value in alpha, because the
// effect writes what it composes into alpha.
GLenum InternalFormat(int bits) {
    return bits == ISurface::BITS_8 ? GL_R8 : GL_RGBA8;
}
GLenum UploadFormat(int bits) {
    return bits == ISurface::BITS_8 ? GL_RED : GL_BGRA;
}
constexpr int TARGET_8 = -2;  // the texture kind of an 8-bit render target
int TargetKind(int bits) {
    return bits == ISurface::BITS_8 ? TARGET_8 : bits;
}

}  // namespace

CGpuSurface::~CGpuSurface() {
    release();
}

void CGpuSurface::release() {
    if ((m_texture || m_framebuffer || m_backTexture) && m_device) {
        // Batched quads may still sample the texture or draw into the framebuffer.
        m_device->FlushQuads();
        m_device->MakeCurrent();
        if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
        if (m_texture) glDeleteTextures(1, &m_texture);
        if (m_backTexture) glDeleteTextures(1, &m_backTexture);
    }
    m_framebuffer = 0;
    m_texture = 0;
    m_backTexture = 0;
    m_backValid = false;
    m_readBack.clear();
    m_readBackWritten = false;
    m_locks = 0;
    m_textureWidth = m_textureHeight = 0;
    m_textureBits = -1;
    m_stale = true;
}

void CGpuSurface::setSwizzle(int bits) {
    // BITS_8 reads as alpha over black (masks and rules); BITS_32 reads as opaque whatever its
    // fourth byte holds; BITS_32_ALPHA reads as it is.
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    if (bits == BITS_8 || bits == TARGET_8) {
        swizzle[0] = swizzle[1] = swizzle[2] = GL_ZERO;
        swizzle[3] = bits == BITS_8 ? GL_RED : GL_ALPHA;
    } else if (bits == BITS_32) {
        swizzle[3] = GL_ONE;
    }
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// `bits` is a pixel kind or TARGET_8.
bool CGpuSurface::createTexture(GLuint& texture, int width, int height, int bits, GLint filter) {
    m_device->MakeCurrent();
    if (width > m_device->MaxTextureSize() || height > m_device->MaxTextureSize()) return true;
    const int stored = bits == TARGET_8 ? BITS_32_ALPHA : bits;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(InternalFormat(stored)), width, height, 0, UploadFormat(stored),
                 GL_UNSIGNED_BYTE, nullptr);
    // The layer program filters by itself from exact texels; the effect samples images and masks
    // linearly and the back copy at the nearest texel, all clamped at the edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    setSwizzle(bits);
    if (m_device->CheckError("creating a texture")) {
        glDeleteTextures(1, &texture);
        texture = 0;
        return true;
    }
    if (&texture == &m_texture) {
        m_textureWidth = width;
        m_textureHeight = height;
        m_textureBits = bits;
    }
    return false;
}

bool CGpuSurface::Create(int width, int height, int pixelBits, int flags) {
    release();
    m_failed = false;
    m_uniform = m_fillPending = false;
    m_flags = flags;
    if (!(flags & FLAG_RENDER_TARGET)) {
        m_stale = true;
        return CSurface::Create(width, height, pixelBits, flags);
    }
    // A render target keeps no memory pixels: only its size and kind.
    (void)CSurface::Create(0, 0, pixelBits, flags);  // drops the old buffer; fails by design
    size_t bytes = 0;
    if (!CheckedByteSize(width, height, pixelBits, bytes)) return true;
    if (pixelBits != BITS_32 && !(m_effect && m_effect->InUse())) return true;
    if (!m_device || createTexture(m_texture, width, height, TargetKind(pixelBits), GL_LINEAR)) return true;
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete || m_device->CheckError("creating a render target")) {
        release();
        return true;
    }
    Adopt(nullptr, width, height, pixelBits);
    return false;
}

void CGpuSurface::Lock() {
    if (IsRenderTarget()) ++m_locks;
}

void CGpuSurface::Unlock() {
    if (!IsRenderTarget() || m_locks == 0 || --m_locks > 0) return;
    writeBack();
    m_readBack.clear();
    m_readBackWritten = false;
}

// Runs `read` with this target bound for reading: queued quads are drawn first, and the binding
// the caller had is restored afterwards.
template <class READ>
void CGpuSurface::readFromFramebuffer(READ&& read) {
    m_device->FlushQuads();
    m_device->MakeCurrent();
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    read();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
}

bool CGpuSurface::readBack() {
    if (!m_readBack.empty()) return true;
    const int w = GetWidth(), h = GetHeight();
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    readFromFramebuffer([&] {
        CForeignAllocations driver;
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rgba.data());
    });
    if (m_device->CheckError("reading a render target back")) return false;
    if (GetPixelBits() == BITS_8) {
        // The value lives in alpha.
        m_readBack.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < m_readBack.size(); ++i)
            m_readBack[i] = rgba[i * 4 + 3];
    } else {
        m_readBack = std::move(rgba);
    }
    return true;
}

void CGpuSurface::writeBack() {
    if (m_readBack.empty() || !m_readBackWritten) return;
    const int w = GetWidth(), h = GetHeight();
    std::vector<uint8_t> expanded;
    const uint8_t* pixels = m_readBack.data();
    if (GetPixelBits() == BITS_8) {
        expanded.assign(size_t(w) * size_t(h) * 4, 0);
        for (size_t i = 0; i < m_readBack.size(); ++i)
            expanded[i * 4 + 3] = m_readBack[i];
        pixels = expanded.data();
    }
    m_device->FlushQuads();
    m_device->MakeCurrent();
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    (void)m_device->CheckError("writing a render target's pixels");
}

uint8_t* CGpuSurface::GetLine(int y) {
    if (IsRenderTarget()) {
        uint8_t* line = targetLine(y);
        if (line) m_readBackWritten = true;
        return line;
    }
    applyFill();
    uint8_t* line = CSurface::GetLine(y);
    if (line) {
        if (m_dirtyTop == m_dirtyBottom) {
            m_dirtyTop = y;
            m_dirtyBottom = y + 1;
        } else {
            m_dirtyTop = std::min(m_dirtyTop, y);
            m_dirtyBottom = std::max(m_dirtyBottom, y + 1);
        }
        m_failed = false;
        m_uniform = false;
    }
    return line;
}

void CGpuSurface::applyFill() {
    if (!m_fillPending) return;
    m_fillPending = false;
    CSurface::Fill(m_fillValue);
}

uint8_t* CGpuSurface::targetLine(int y) {
    if (m_locks == 0 || y < 0 || y >= GetHeight() || !readBack()) return nullptr;
    return m_readBack.data() + size_t(y) * size_t(GetPitch());
}

const uint8_t* CGpuSurface::ReadLine(int y) {
    if (IsRenderTarget()) return targetLine(y);
    applyFill();
    return CSurface::GetLine(y);
}

uint32_t CGpuSurface::GetPixel(const TPoint<int>& p) {
    if (p.x < 0 || p.x >= GetWidth()) return 0xFFFFFFFFu;
    // A render target not locked by the caller is read back whole for this one pixel.
    Lock();
    const uint8_t* line = ReadLine(p.y);
    uint32_t v = 0xFFFFFFFFu;
    if (line) {
        v = 0;
        std::memcpy(&v, line + size_t(p.x) * size_t(GetBytesPerPixel()), size_t(GetBytesPerPixel()));
    }
    Unlock();
    return v;
}

void CGpuSurface::Fill(uint32_t value) {
    if (!IsRenderTarget()) {
        if (!CSurface::GetLine(0)) return;  // no pixels to fill
        m_fillValue = value;
        m_uniform = m_fillPending = true;
        m_stale = true;
        m_failed = false;
        return;
    }
    // Rows read back before are outdated by the fill.
    m_readBack.clear();
    m_readBackWritten = false;
    if (GetPixelBits() == BITS_8) value <<= 24;  // the value lives in alpha
    m_device->FlushQuads();
    m_device->MakeCurrent();
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // The value is 0xAARRGGBB, as a pixel read from memory.
    glClearColor(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                 float(value & 0xFF) / 255.0f, float(value >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

GLuint CGpuSurface::RefreshBackCopy() {
    if (!IsRenderTarget()) return 0;
    const int w = GetWidth(), h = GetHeight();
    if (!m_backTexture && createTexture(m_backTexture, w, h, TargetKind(GetPixelBits()), GL_NEAREST)) {
        m_device->Report("no copy of a render target of " + std::to_string(w) + "x" + std::to_string(h) +
                         " pixels for the effect");
        return 0;
    }
    readFromFramebuffer([&] {
        glBindTexture(GL_TEXTURE_2D, m_backTexture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    });
    m_backValid = !m_device->CheckError("copying a render target for the effect");
    return m_backValid ? m_backTexture : 0;
}

GLuint CGpuSurface::Texture() {
    if (IsRenderTarget()) return m_backValid ? m_backTexture : m_texture;
    const int w = GetWidth(), h = GetHeight(), bits = GetPixelBits();
    applyFill();
    const uint8_t* pixels = CSurface::GetLine(0);
    if (!pixels || !m_device || m_failed) return 0;
    if (m_texture && (m_textureWidth != w || m_textureHeight != h || m_textureBits != bits)) release();
    m_device->MakeCurrent();
    if (!m_texture) {
        if (createTexture(m_texture, w, h, bits, GL_LINEAR)) {
            m_device->Report("an image of " + std::to_string(w) + "x" + std::to_string(h) +
                             " pixels cannot become a texture (the largest is " +
                             std::to_string(m_device->MaxTextureSize()) + ")");
            m_failed = true;
            return 0;
        }
        m_stale = true;
    }
    if (m_stale || m_dirtyTop != m_dirtyBottom) {
        const int top = m_stale ? 0 : m_dirtyTop;
        const int rows = m_stale ? h : m_dirtyBottom - m_dirtyTop;
        // Quads batched before the change must still see the old pixels.
        m_device->FlushQuads();
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, w, rows, UploadFormat(bits), GL_UNSIGNED_BYTE,
                        pixels + size_t(top) * size_t(GetPitch()));
        ++m_uploads;
        m_uploadedBytes += uint64_t(rows) * uint64_t(GetPitch());
        m_stale = false;
        m_dirtyTop = m_dirtyBottom = 0;
        if (m_device->CheckError("uploading an image")) {
            m_failed = true;
            m_stale = true;  // what the texture holds is unknown now
            return 0;
        }
    }
    return m_texture;
}

}  // namespace solvane
