// GPU surfaces: memory pixels uploaded lazily, or render targets backed by framebuffer objects.
#include "render/opengl/GpuSurface.h"

#include <cstring>

namespace solvane {

namespace {

// Pixel kinds map to one texture format each: BGRA bytes as they are in memory, or one channel.
GLenum InternalFormat(int bits) {
    return bits == ISurface::BITS_8 ? GL_R8 : GL_RGBA8;
}
GLenum UploadFormat(int bits) {
    return bits == ISurface::BITS_8 ? GL_RED : GL_BGRA;
}

}  // namespace

CGpuSurface::~CGpuSurface() {
    release();
}

void CGpuSurface::release() {
    if ((m_texture || m_framebuffer) && m_device) {
        m_device->MakeCurrent();
        if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
        if (m_texture) glDeleteTextures(1, &m_texture);
    }
    m_framebuffer = 0;
    m_texture = 0;
    m_textureWidth = m_textureHeight = 0;
    m_textureBits = -1;
    m_stale = true;
}

void CGpuSurface::setSwizzle(int bits) {
    // BITS_8 reads as alpha over black (masks and rules); BITS_32 reads as opaque whatever its
    // fourth byte holds; BITS_32_ALPHA reads as it is.
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    if (bits == BITS_8) {
        swizzle[0] = swizzle[1] = swizzle[2] = GL_ZERO;
        swizzle[3] = GL_RED;
    } else if (bits == BITS_32) {
        swizzle[3] = GL_ONE;
    }
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

bool CGpuSurface::createTexture(int width, int height, int bits) {
    m_device->MakeCurrent();
    if (width > m_device->MaxTextureSize() || height > m_device->MaxTextureSize()) return true;
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(InternalFormat(bits)), width, height, 0, UploadFormat(bits),
                 GL_UNSIGNED_BYTE, nullptr);
    // The shader filters by itself from exact texels; the sampler state only matters to anything
    // that samples normally, which then gets linear filtering clamped at the edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    setSwizzle(bits);
    if (m_device->CheckError("creating a texture")) {
        glDeleteTextures(1, &m_texture);
        m_texture = 0;
        return true;
    }
    m_textureWidth = width;
    m_textureHeight = height;
    m_textureBits = bits;
    return false;
}

bool CGpuSurface::Create(int width, int height, int pixelBits, int flags) {
    release();
    m_failed = false;
    m_flags = flags;
    if (!(flags & FLAG_RENDER_TARGET)) {
        m_stale = true;
        return CSurface::Create(width, height, pixelBits, flags);
    }
    // A render target keeps no memory pixels: only its size and kind.
    (void)CSurface::Create(0, 0, pixelBits, flags);  // drops the old buffer; fails by design
    size_t bytes = 0;
    if (!CheckedByteSize(width, height, pixelBits, bytes)) return true;
    if (pixelBits != BITS_32 && !m_effects) return true;
    if (!m_device || createTexture(width, height, pixelBits)) return true;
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

uint8_t* CGpuSurface::GetLine(int y) {
    if (IsRenderTarget()) return nullptr;
    uint8_t* line = CSurface::GetLine(y);
    if (line) {
        m_stale = true;
        m_failed = false;
    }
    return line;
}

uint32_t CGpuSurface::GetPixel(const TPoint<int>& p) {
    // Reading through the base class keeps the texture valid.
    uint8_t* line = IsRenderTarget() ? nullptr : CSurface::GetLine(p.y);
    if (!line || p.x < 0 || p.x >= GetWidth()) return 0xFFFFFFFFu;
    const int bpp = GetBytesPerPixel();
    uint32_t v = 0;
    std::memcpy(&v, line + size_t(p.x) * size_t(bpp), size_t(bpp));
    return v;
}

void CGpuSurface::Fill(uint32_t value) {
    if (!IsRenderTarget()) {
        CSurface::Fill(value);
        m_stale = true;
        m_failed = false;
        return;
    }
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

GLuint CGpuSurface::Texture() {
    if (IsRenderTarget()) return m_texture;
    const int w = GetWidth(), h = GetHeight(), bits = GetPixelBits();
    const uint8_t* pixels = CSurface::GetLine(0);
    if (!pixels || !m_device || m_failed) return 0;
    if (m_texture && (m_textureWidth != w || m_textureHeight != h || m_textureBits != bits)) release();
    m_device->MakeCurrent();
    if (!m_texture) {
        if (createTexture(w, h, bits)) {
            m_device->Report("an image of " + std::to_string(w) + "x" + std::to_string(h) +
                             " pixels cannot become a texture (the largest is " +
                             std::to_string(m_device->MaxTextureSize()) + ")");
            m_failed = true;
            return 0;
        }
        m_stale = true;
    }
    if (m_stale) {
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, UploadFormat(bits), GL_UNSIGNED_BYTE, pixels);
        m_stale = false;
        if (m_device->CheckError("uploading an image")) {
            m_failed = true;
            return 0;
        }
    }
    return m_texture;
}

}  // namespace solvane
