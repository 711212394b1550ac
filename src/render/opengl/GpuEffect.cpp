// The composing effect: its built-in text, the eight passes compiled from one text, and the
// pass each blend mode takes.
#include "render/opengl/GpuEffect.h"

#include <algorithm>

#include "platform/ForeignAllocations.h"
#include "render/LayerPainter.h"

namespace solvane {

namespace {

// Positions arrive in target pixels and image coordinates in image pixels, as for the layer
// program; a mask always has the image's size, so it shares the image's coordinates.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aImage;
uniform vec2 uTargetSize;
uniform vec2 uImageSize;
out vec2 vFore;
out vec2 vMask;
out vec2 vBack;
void main() {
    vFore = aImage / uImageSize;
    vMask = vFore;
    vBack = aPosition / uTargetSize;
    gl_Position = vec4(vBack * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Deletes every pass that holds a program and resets each pass to its defaults (id 0, locations
// -1), so `IsCompiled` and `Release` then see nothing compiled. It serves both `m_passes` and a
// local array left half built by a failing compile.
void DeletePrograms(std::array<CGpuEffect::CPass, CGpuEffect::PASS_COUNT>& passes) {
    for (CGpuEffect::CPass& pass : passes) {
        if (pass.id) glDeleteProgram(pass.id);
        pass = CGpuEffect::CPass();
    }
}

// Compiles pass `index` of the effect text `source` into `pass`; true on failure with the reason in
// `error`.
bool CompilePass(const std::string& source, int index, CGpuEffect::CPass& pass, std::string& error) {
    const std::string text =
        "#version 330 core\n#define MIX_NORMAL 0\n#define MIX_ADD 1\n"
        "#define MIX_SCREEN 2\n#define MIX_MULTIPLY 3\n#define MIX " +
        std::to_string(index / 2) + "\n#define USE_MASK " + std::to_string(index % 2) + "\n#define PASS " +
        std::to_string(index) + "\n#line 1\n" + source;
    if (CompileGlProgram(kVertexSource, text.c_str(), pass.id, error)) {
        // Names the failing pass in the message, e.g. "pass p5: …", since all eight passes share
        // one text.
        error = "pass p" + std::to_string(index) + ": " + error;
        return true;
    }
    // A uniform the text leaves out gets location -1. Setting -1 later is ignored by OpenGL, so
    // the renderer can set all three without checking.
    pass.targetSize = glGetUniformLocation(pass.id, "uTargetSize");
    pass.imageSize = glGetUniformLocation(pass.id, "uImageSize");
    pass.opacity = glGetUniformLocation(pass.id, "opacity");
    // Sampler units are program state and `glUniform1i` acts on the current program, so the
    // program is made current first. The units are then fixed once per compile rather than per
    // draw.
    glUseProgram(pass.id);
    glUniform1i(glGetUniformLocation(pass.id, "textureFore"), CGpuEffect::UNIT_FORE);
    glUniform1i(glGetUniformLocation(pass.id, "textureMask"), CGpuEffect::UNIT_MASK);
    glUniform1i(glGetUniformLocation(pass.id, "textureBack"), CGpuEffect::UNIT_BACK);
    return false;
}

}  // namespace

const std::string& CGpuEffect::BuiltInSource() {
    // Built once on first call; the returned reference stays valid for the whole run.
    static const std::string source =
        R"(// Straight-alpha "over" of the layer (fore) on the target (back), with the blend mode
// applied where both are present. It works on bytes in the software renderer's integer steps (a
// product of two bytes is shifted down by 8), so that both renderers compose the same pictures.
uniform sampler2D textureBack;
uniform sampler2D textureFore;
uniform sampler2D textureMask;
uniform float opacity;
in vec2 vFore;
in vec2 vMask;
in vec2 vBack;
out vec4 outColor;

int mixColour(int b, int f) {
#if MIX == MIX_ADD
    return min(b + f, 255);
#elif MIX == MIX_SCREEN
    return b + f - ((b * f) >> 8);
#elif MIX == MIX_MULTIPLY
    return (b * f) >> 8;
#else
    return f;
#endif
}

void main() {
    ivec4 f = ivec4(round(texture(textureFore, vFore) * 255.0));
    ivec4 b = ivec4(round(texelFetch(textureBack, ivec2(gl_FragCoord.xy), 0) * 255.0));
    int al = int(round(opacity * 255.0));
    int a = f.a;
#if USE_MASK
    a = (a * (int(round(texture(textureMask, vMask).a * 255.0)) + 1)) >> 8;
#endif
    int af = al >= 255 ? a : (a * al) >> 8;
    // A transparent layer leaves the target as it was; where nothing is left at all (both
    // transparent) the colour is 0 too.
    if (af == 0) {
        outColor = b.a == 0 ? vec4(0.0) : vec4(b) / 255.0;
        return;
    }
#if MIX == MIX_NORMAL
    if (al >= 255) {
        // The plain mix in float, for exact ends: an opaque layer gives its own colour, an opaque
        // target the weighted mean.
        float fa = float(af), fb = float(b.a);
        float ra = fa + fb * (255.0 - fa) / 255.0;
        vec3 v = (vec3(f.rgb) * fa + vec3(b.rgb) * fb * (255.0 - fa) / 255.0) / ra;
        outColor = vec4(vec3(min(ivec3(v), ivec3(255))), min(int(ra + 0.5), 255)) / 255.0;
        return;
    }
#endif
    int ra = af + ((b.a * (255 - af)) >> 8);
    float scale = float(ra) / 255.0;
    ivec3 sum;
    for (int c = 0; c < 3; ++c) {
        int keep = (((b[c] * b.a) >> 8) * (255 - af)) >> 8;
#if MIX == MIX_NORMAL
        sum[c] = ((f[c] * af) >> 8) + keep;
#else
        sum[c] = ((((mixColour(b[c], f[c]) * b.a) >> 8) * af) >> 8) + keep + ((((f[c] * af) >> 8) * (255 - b.a)) >> 8);
#endif
    }
    outColor = vec4(vec3(min(ivec3(vec3(sum) / scale), ivec3(255))), min(ra, 255)) / 255.0;
}
)";
    return source;
}

int CGpuEffect::PassFor(int mode, bool masked) {
    // Any mode other than add, screen or multiply falls to mix 0. For example, multiply with a
    // mask gives 3 * 2 + 1 = 7.
    int mix = 0;  // normal and colour key (the key is already in the image's alpha)
    if (mode == MODE_ADD)
        mix = 1;
    else if (mode == MODE_SCREEN)
        mix = 2;
    else if (mode == MODE_MULTIPLY)
        mix = 3;
    return mix * 2 + (masked ? 1 : 0);
}

CGpuEffect::~CGpuEffect() {
    Release();
}

void CGpuEffect::Release() {
    // The source is cleared first, so `InUse` turns false even when there is no device or nothing
    // was compiled. Programs are deleted only with a device, whose context is made current because
    // the programs belong to it.
    m_source.clear();
    const bool compiled =
        std::any_of(m_passes.begin(), m_passes.end(), [](const CPass& p) { return p.id != 0; });
    if (!compiled || !m_device) return;
    m_device->MakeCurrent();
    DeletePrograms(m_passes);
}

bool CGpuEffect::Compile(const std::string& source, std::string& error) {
    // Compiling into a local array means a failure leaves `m_passes` all empty (after `Release`)
    // and `m_source` empty. The result is true exactly when no effect is in use.
    Release();
    error.clear();
    // An empty text is not an error: the result is true with `error` left empty.
    if (source.empty()) return true;
    if (!m_device) {
        error = "no OpenGL context";
        return true;
    }
    m_device->MakeCurrent();
    std::array<CPass, PASS_COUNT> passes;
    for (int i = 0; i < PASS_COUNT; ++i) {
        if (CompilePass(source, i, passes[size_t(i)], error)) {
            DeletePrograms(passes);
            return true;
        }
    }
    // Checked once after all eight passes, to catch errors from the uniform lookups and sampler
    // settings that `CompilePass` does not report itself.
    if (m_device->CheckError("setting up the effect")) {
        DeletePrograms(passes);
        error = "the OpenGL context reports errors";
        return true;
    }
    m_passes = passes;
    m_source = source;
    return false;
}

void CGpuEffect::Defer(const std::string& source) {
    Release();
    // Without a device the text is dropped, so `InUse` stays false and `Use` returns null.
    if (m_device) m_source = source;
}

const CGpuEffect::CPass* CGpuEffect::Use(int index) {
    // With no source, `m_device` is known to be set, since both `Compile` and `Defer` keep a
    // source only when a device exists.
    if (!InUse() || index < 0 || index >= PASS_COUNT) return nullptr;
    CPass& pass = m_passes[size_t(index)];
    // A pass compiled earlier, by `Compile` or an earlier `Use`, is returned without touching the
    // context.
    if (pass.id) return &pass;
    m_device->MakeCurrent();
    std::string error;
    // The driver keeps what it builds for a program until the process ends.
    CForeignAllocations driver;
    if (CompilePass(m_source, index, pass, error) || m_device->CheckError("setting up the effect")) {
        // `CompilePass` fills `error` itself; only the context-error path leaves it empty.
        if (error.empty()) error = "the OpenGL context reports errors";
        m_device->Report("the effect is not used: " + error);
        // One failing pass drops the whole effect, passes already compiled included. The caller
        // gets null and draws in software.
        Release();
        return nullptr;
    }
    return &pass;
}

}  // namespace solvane
