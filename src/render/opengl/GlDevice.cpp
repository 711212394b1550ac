// The OpenGL context through SDL, the layer shader program and the shared quad buffer.
#include "render/opengl/GlDevice.h"

#include <SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ForeignAllocations.h"

namespace solvane {

namespace {

// Positions arrive in target pixels. Every framebuffer keeps the top row of the picture at
// y = 0, like the surfaces in memory, so positions map to clip space without a flip and
// gl_FragCoord counts pixels as the surfaces do.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 2) in ivec4 aRegion;
layout(location = 3) in ivec3 aStyle;
layout(location = 4) in ivec4 aOrigin;
layout(location = 5) in ivec4 aSteps;
uniform vec2 uTargetSize;
flat out ivec4 vRegion;
flat out ivec3 vStyle;
flat out ivec4 vOrigin;
flat out ivec4 vSteps;
void main() {
    vRegion = aRegion;
    vStyle = aStyle;
    vOrigin = aOrigin;
    vSteps = aSteps;
    gl_Position = vec4(aPosition / uTargetSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Filtering is done here rather than by the sampler: it clamps to the layer's source region (a
// clip rectangle never lets its neighbours bleed in), the colour key is applied to each texel
// without touching the image itself, and every pixel steps through the image in 16.16 fixed
// point from the quad's corner with the 8-bit bilinear weights of the software copy, so that
// both renderers pick the same texels and weights. Interpolated coordinates would differ from
// the stepped ones in the last bits, and the weights jump there.
const char* const kFragmentSource = R"(#version 330 core
flat in ivec4 vRegion;   // readable texels: left, top, right, bottom (inclusive)
flat in ivec3 vStyle;    // the opacity byte, the mode and flags, the key colour as 0xRRGGBB
flat in ivec4 vOrigin;   // the 16.16 image position at the quad's top-left pixel, that pixel
flat in ivec4 vSteps;    // 16.16 steps: along a row (u, v), down a column (u, v)
uniform sampler2D uImage;
uniform sampler2D uMask;
out vec4 outColor;

// The quad's style, unpacked at the start of main.
bool useKey;
ivec3 key;               // the key colour as R, G, B bytes

ivec4 texel(ivec2 p) {
    ivec4 c = ivec4(round(texelFetch(uImage, p, 0) * 255.0));
    if (useKey) c.a = all(equal(c.rgb, key)) ? 0 : 255;
    return c;
}

int maskAt(ivec2 p) {
    return int(round(texelFetch(uMask, p, 0).a * 255.0));
}

void main() {
    int opacity = vStyle.x;
    int mode = vStyle.y & 7;      // 0 normal, 1 add, 2 multiply, 3 colour key, 4 screen
    int useMask = vStyle.y & 8;
    int bilinear = vStyle.y & 32;  // the layer is turned or scaled
    int opaque = vStyle.y & 64;    // the image has no alpha of its own
    int copy = vStyle.y & 128;     // write the sampled texel itself
    useKey = (vStyle.y & 16) != 0;
    key = (ivec3(vStyle.z) >> ivec3(16, 8, 0)) & 0xFF;
    // Integer arithmetic wraps, and the renderer only sends quads whose positions all fit.
    ivec2 p = ivec2(gl_FragCoord.xy) - vOrigin.zw;
    ivec2 u = vOrigin.xy + p.x * vSteps.xy + p.y * vSteps.zw;
    ivec2 i = u >> 16;
    ivec4 c;
    if (bilinear != 0 && all(greaterThanEqual(i, vRegion.xy)) && all(lessThan(i, vRegion.zw))) {
        ivec2 f = (u >> 8) & 0xFF;
        int w00 = (((256 - f.y) * (255 - f.x)) >> 8) + 1;
        int w10 = (((256 - f.y) * f.x) >> 8) + 1;
        int w01 = (((f.y + 1) * (255 - f.x)) >> 8) + 1;
        int w11 = ((f.x * (f.y + 1)) >> 8) + 1;
        c = min(((texel(i) * w00) >> 8) + ((texel(i + ivec2(1, 0)) * w10) >> 8) +
                ((texel(i + ivec2(0, 1)) * w01) >> 8) + ((texel(i + ivec2(1, 1)) * w11) >> 8), ivec4(255));
        if (opaque != 0) c.a = 255;
        if (useMask != 0) {
            int m = min(((maskAt(i) * w00) >> 8) + ((maskAt(i + ivec2(1, 0)) * w10) >> 8) +
                        ((maskAt(i + ivec2(0, 1)) * w01) >> 8) + ((maskAt(i + ivec2(1, 1)) * w11) >> 8), 255);
            c.a = (c.a * (m + 1)) >> 8;
        }
    } else {
        // The texel that holds the sample point; outside the region nothing is drawn.
        ivec2 n = (u + 0x8000) >> 16;
        if (any(lessThan(n, vRegion.xy)) || any(greaterThan(n, vRegion.zw))) {
            if (copy != 0) {
                outColor = vec4(0.0);
                return;
            }
            discard;
        }
        c = texel(n);
        if (useMask != 0) c.a = (c.a * (maskAt(n) + 1)) >> 8;
    }
    if (copy != 0) {
        outColor = vec4(c) / 255.0;
        return;
    }
    vec3 rgb = vec3(c.rgb) / 255.0;
    if (mode == 0 || mode == 3) {
        // Normal and colour key. The software kernels add k * (s - d) to the target in 1/256
        // steps and round down; here the target keeps (1 - k) through the blend and the layer's
        // part k * s arrives premultiplied and rounded down the same way, which keeps the two
        // renderers within a step or two where rounding each part to nearest drifts to three.
        if (opacity >= 255 && (mode == 3 || (opaque != 0 && useMask == 0))) {
            // Copied as it is (blending is off), or keyed: the texel or nothing.
            outColor = c.a == 0 ? vec4(0.0) : vec4(rgb, 1.0);
            return;
        }
        int share, shift;  // k = share / 2^shift
        if (opacity >= 255) {
            share = c.a;
            shift = 8;
        } else if (mode == 3 || (opaque != 0 && bilinear == 0 && useMask == 0)) {
            share = c.a == 0 ? 0 : opacity;
            shift = 8;
        } else {
            share = c.a * opacity;
            shift = 16;
        }
        ivec3 part = (c.rgb * share) >> shift;
        outColor = vec4(vec3(part) / 255.0, round(float(share) / float(1 << shift) * 255.0) / 255.0);
        return;
    }
    // Below full opacity the layer's opacity byte scales the texel alpha in 1/256 steps, as the
    // software kernels do; at full opacity the texel alpha is used as it is.
    float a;
    if (opacity >= 255) a = float(c.a) / 255.0;
    else if (opaque != 0 && bilinear == 0 && useMask == 0 && !useKey) a = float(opacity) / 256.0;
    else a = float(c.a * opacity) / 65536.0;
    // Multiply and screen blend without the source alpha: transparent parts turn into the
    // colour that leaves the target unchanged (white for multiply, black for screen).
    if (mode == 2) rgb = mix(vec3(1.0), rgb, a);
    else if (mode == 4) rgb *= a;
    outColor = vec4(rgb, a);
}
)";

// Normal layers that are neither turned, scaled, clipped, masked nor keyed: every pixel of the
// quad shows one whole texel, so the program above reduces to a fetch and the normal blend's
// premultiplied part. Full-screen pictures are mostly such layers, and a software rasteriser
// runs this in well under half the time of the general program.
const char* const kPlainFragmentSource = R"(#version 330 core
flat in ivec4 vRegion;
flat in ivec3 vStyle;
flat in ivec4 vOrigin;
flat in ivec4 vSteps;
uniform sampler2D uImage;
uniform sampler2D uMask;
out vec4 outColor;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - vOrigin.zw;
    vec4 c = round(texelFetch(uImage, (vOrigin.xy + 0x8000 + p * 65536) >> 16, 0) * 255.0);
    float opacity = float(vStyle.x);
    if ((vStyle.y & 64) != 0) {
        // No alpha of its own: copied as it is (blending is off) or mixed at the opacity.
        if (opacity >= 255.0) {
            outColor = vec4(c.rgb / 255.0, 1.0);
            return;
        }
        c.a = 256.0;
    }
    // The share k = a / 256 at full opacity, else a * opacity / 65536, as the software kernels
    // take it; products of bytes stay below 2^24, so float holds them exactly.
    float share = opacity >= 255.0 ? c.a / 256.0 : c.a * opacity / 65536.0;
    outColor = vec4(floor(c.rgb * share) / 255.0, round(share * 255.0) / 255.0);
}
)";

std::string ShaderLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return "(no message)";
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    std::string s(text.data());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

GLuint CompileShader(GLenum kind, const char* source, std::string& error) {
    GLuint shader = glCreateShader(kind);
    if (!shader) {
        error = "glCreateShader failed";
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        error = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                " shader does not compile: " + ShaderLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool CompileGlProgram(const char* vertexSource, const char* fragmentSource, GLuint& program,
                      std::string& error) {
    program = 0;
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, error);
    if (!vs) return true;
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return true;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        error = "shader program does not link: " + ShaderLog(p, true);
        glDeleteProgram(p);
        return true;
    }
    program = p;
    return false;
}

void CGlDevice::SetContextAttributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

std::shared_ptr<CGlDevice> CGlDevice::Create(const std::string& videoDriver, std::string& error,
                                             SDL_Window* window, const RendererCheck& check) {
    std::shared_ptr<CGlDevice> device(new CGlDevice());
    CForeignAllocations driver;
    // The driver is forced for this start only: a headless run must never open a visible window,
    // whatever SDL_VIDEODRIVER says. A given window already has its driver.
    const bool forceDriver = !window && !videoDriver.empty();
    if (forceDriver) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, videoDriver.c_str(), SDL_HINT_OVERRIDE);
    const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (forceDriver) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started != 0) {
        error = std::string("no video driver: ") + SDL_GetError();
        return nullptr;
    }
    device->m_videoStarted = true;
    SetContextAttributes();
    if (window) {
        device->m_window = window;
        device->m_ownsWindow = false;
        device->m_windowId = SDL_GetWindowID(window);
    } else {
        device->m_window = SDL_CreateWindow("Solvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16,
                                            16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
    if (!device->m_window) {
        error = std::string("no OpenGL window: ") + SDL_GetError();
        return nullptr;
    }
    device->m_context = SDL_GL_CreateContext(device->m_window);
    if (!device->m_context) {
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    device->MakeCurrent();
    // The frame loop paces itself on its own clock. A swap that also waited for the display's
    // retrace would add up to a refresh period to every drawn frame, so frames would fall behind
    // the loop's schedule, and late frames are not drawn: the picture would stutter at about half
    // the rate instead of holding 60 frames a second.
    if (!device->m_ownsWindow) (void)SDL_GL_SetSwapInterval(0);
    if (epoxy_gl_version() < 33) {
        error = "the OpenGL context is older than 3.3";
        return nullptr;
    }
    const auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    device->m_rendererName = text(GL_RENDERER);
    device->m_versionName = text(GL_VERSION);
    // Asked before anything is built on the context: a refused one costs no more than its making.
    if (check && !check(device->m_rendererName)) {
        error = "OpenGL is drawn by " + device->m_rendererName + ", which is refused";
        return nullptr;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &device->m_maxTextureSize);

    glGenVertexArrays(1, &device->m_vao);
    glGenBuffers(1, &device->m_vbo);
    glBindVertexArray(device->m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, device->m_vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(16 * sizeof(float)), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    // The batch: the position, then the region, style and sampling as integers.
    glGenVertexArrays(1, &device->m_batchVao);
    glGenBuffers(1, &device->m_batchVbo);
    glBindVertexArray(device->m_batchVao);
    glBindBuffer(GL_ARRAY_BUFFER, device->m_batchVbo);
    const GLsizei stride = sizeof(CBatchVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(CBatchVertex, x)));
    const struct {
        GLuint location;
        GLint count;
        size_t offset;
    } integers[] = {{2, 4, offsetof(CBatchVertex, region)},
                    {3, 3, offsetof(CBatchVertex, opacity)},
                    {4, 4, offsetof(CBatchVertex, origin)},
                    {5, 4, offsetof(CBatchVertex, steps)}};
    for (const auto& a : integers) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribIPointer(a.location, a.count, GL_INT, stride, reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(device->m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, device->m_vbo);
    device->m_batch.reserve(6 * 256);
    // A mirrored layer has the opposite winding; nothing may be culled by it. Depth is never used.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (device->CheckError("setting up the OpenGL context")) {
        error = "the OpenGL context reports errors while being set up";
        return nullptr;
    }
    return device;
}

const CGlDevice::CProgram* CGlDevice::program(bool plain) {
    CProgram& program = m_programs[plain ? 1 : 0];
    if (program.id) return &program;
    if (program.failed) return nullptr;
    CForeignAllocations driver;
    std::string error;
    if (CompileGlProgram(kVertexSource, plain ? kPlainFragmentSource : kFragmentSource, program.id, error)) {
        program.failed = true;
        Report("layers cannot be drawn: " + error);
        return nullptr;
    }
    const GLuint p = program.id;
    program.targetSize = glGetUniformLocation(p, "uTargetSize");
    program.image = glGetUniformLocation(p, "uImage");
    program.mask = glGetUniformLocation(p, "uMask");
    glUseProgram(p);
    glUniform1i(program.image, 0);
    glUniform1i(program.mask, 1);
    return &program;
}

CGlDevice::~CGlDevice() {
    CForeignAllocations driver;
    if (m_context) {
        // A window that was lent may be gone already: only the context is left to delete.
        if (windowAlive()) {
            MakeCurrent();
            for (const CProgram& program : m_programs)
                if (program.id) glDeleteProgram(program.id);
            if (m_vbo) glDeleteBuffers(1, &m_vbo);
            if (m_vao) glDeleteVertexArrays(1, &m_vao);
            if (m_batchVbo) glDeleteBuffers(1, &m_batchVbo);
            if (m_batchVao) glDeleteVertexArrays(1, &m_batchVao);
            SDL_GL_MakeCurrent(m_window, nullptr);
        }
        SDL_GL_DeleteContext(m_context);
    }
    if (m_window && m_ownsWindow) SDL_DestroyWindow(m_window);
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool CGlDevice::windowAlive() const {
    return m_window && (m_ownsWindow || SDL_GetWindowFromID(m_windowId) == m_window);
}

void CGlDevice::MakeCurrent() {
    CForeignAllocations driver;
    if (m_context && SDL_GL_GetCurrentContext() != m_context && windowAlive())
        SDL_GL_MakeCurrent(m_window, m_context);
}

void CGlDevice::SetWindowSize(int width, int height) {
    if (m_window && m_ownsWindow) SDL_SetWindowSize(m_window, width, height);
}

void CGlDevice::Present(GLuint framebuffer, int width, int height) {
    if (!windowAlive()) return;
    FlushQuads();
    MakeCurrent();
    CForeignAllocations driver;
    // The drawable may have more pixels than the window has points (high-density screens).
    int drawableWidth = width, drawableHeight = height;
    SDL_GL_GetDrawableSize(m_window, &drawableWidth, &drawableHeight);
    if (drawableWidth < 1 || drawableHeight < 1) return;
    const bool same = drawableWidth == width && drawableHeight == height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window's framebuffer has its first row at the bottom.
    glBlitFramebuffer(0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      same ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    SDL_GL_SwapWindow(m_window);
}

void CGlDevice::QueueQuad(const CQuadState& state, int left, int top, int right, int bottom,
                          const CQuadStyle& style) {
    if (!m_batch.empty() && (!(state == m_batchState) || QueuedQuads() >= MAX_BATCH_QUADS)) FlushQuads();
    m_batchState = state;
    // Two triangles over the corners in the order top-left, top-right, bottom-right, bottom-left:
    // 0-1-2 and 0-2-3.
    const float xs[4] = {float(left), float(right), float(right), float(left)};
    const float ys[4] = {float(top), float(top), float(bottom), float(bottom)};
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int corner : kOrder) {
        CBatchVertex v;
        v.x = xs[corner];
        v.y = ys[corner];
        std::memcpy(v.region, style.region, sizeof v.region);
        v.opacity = style.opacity;
        v.flags = style.flags;
        v.key = style.key;
        std::memcpy(v.origin, style.origin, sizeof v.origin);
        std::memcpy(v.steps, style.steps, sizeof v.steps);
        m_batch.push_back(v);
    }
}

void CGlDevice::FlushQuads() {
    if (m_batch.empty()) return;
    if (!windowAlive()) {
        m_batch.clear();  // a lent window that is gone took the context's drawing with it
        return;
    }
    MakeCurrent();
    const CQuadState& s = m_batchState;
    const CProgram* program = this->program(s.plain);
    if (!program) {
        m_batch.clear();
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, s.targetWidth, s.targetHeight);
    glUseProgram(program->id);
    glUniform2f(program->targetSize, float(s.targetWidth), float(s.targetHeight));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.mask);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.image);
    SetLayerBlend(s.blend);
    glBindVertexArray(m_batchVao);
    glBindBuffer(GL_ARRAY_BUFFER, m_batchVbo);
    // A fresh store each time: the driver need not wait for the previous draw to read the old one.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_batch.size() * sizeof(CBatchVertex)), m_batch.data(),
                 GL_STREAM_DRAW);
    {
        // The driver builds its pipeline variants on first use and keeps them for good.
        CForeignAllocations driver;
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_batch.size()));
    }
    m_batch.clear();
}

void SetLayerBlend(int mode) {
    if (mode == CGlDevice::BLEND_OFF) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    switch (mode) {
        case 1:  // add
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
        case 2:  // multiply
            glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
            break;
        case 4:  // screen
            glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE);
            break;
        default:  // normal, colour key: the layer's colour arrives premultiplied
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
    }
}

void CGlDevice::Report(const std::string& message) {
    if (m_reporter)
        m_reporter(message);
    else
        std::fprintf(stderr, "solvane: OpenGL: %s\n", message.c_str());
}

bool CGlDevice::CheckError(const char* what) {
    GLenum first = glGetError();
    if (first == GL_NO_ERROR) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(first));
    Report(std::string(what) + " failed (GL error " + code + ")");
    return true;
}

}  // namespace solvane
