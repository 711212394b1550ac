// The effect that composes layers into render targets with an alpha channel: straight-alpha
// "over" with the blend mode mixed in where layer and target overlap, computed in a fragment
// shader from a copy of the target, since fixed blending cannot divide by the result alpha.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <string>

#include "render/opengl/GlDevice.h"

namespace solvane {

// What an effect text is: the body of ONE GLSL 3.30 fragment shader, without a "#version" line.
// It is compiled eight times, as passes p0..p7, each time preceded by "#version 330 core" and
//   #define MIX_NORMAL 0 / MIX_ADD 1 / MIX_SCREEN 2 / MIX_MULTIPLY 3
//   #define MIX <one of them>     the blend mode of the pass
//   #define USE_MASK <0 or 1>     whether "textureMask" is bound
//   #define PASS <0..7>           = MIX * 2 + USE_MASK
// followed by "#line 1", so that compiler messages count the text's own lines. The text may use:
//   uniform sampler2D textureBack;  the target as it was before the draw (sample it nearest:
//                                   texelFetch at ivec2(gl_FragCoord.xy), or texture at vBack)
//   uniform sampler2D textureFore;  the layer's image (linear, clamped); for a turned or scaled
//                                   layer, the layer already sampled into place with its mask
//                                   (as the software renderer samples it), read pixel for pixel,
//                                   and no mask is bound
//   uniform sampler2D textureMask;  the mask, its value in alpha (linear, clamped)
//   uniform float opacity;          the layer's opacity, 0..1
//   in vec2 vFore, vMask, vBack;    the texture coordinates of the three, 0..1
// and writes one vec4 output, the target's new straight-alpha pixel. Blending is off: the output
// replaces the pixel.
class CGpuEffect {
public:
    static constexpr int PASS_COUNT = 8;
    // The texture units the samplers read.
    static constexpr GLint UNIT_FORE = 0;
    static constexpr GLint UNIT_MASK = 1;
    static constexpr GLint UNIT_BACK = 2;
    // The uniforms of one pass that the renderer sets per draw (-1 when the text leaves one out).
    class CPass {
    public:
        GLuint id = 0;
        GLint targetSize = -1;
        GLint imageSize = -1;
        GLint opacity = -1;
    };

    explicit CGpuEffect(GlDevicePtr device) : m_device(std::move(device)) {}
    ~CGpuEffect();
    CGpuEffect(const CGpuEffect&) = delete;
    CGpuEffect& operator=(const CGpuEffect&) = delete;

    // The text the renderer starts with.
    static const std::string& BuiltInSource();
    // The pass drawing a layer of blend mode `mode` (as IDisplayObject::LAYER_MODE).
    static int PassFor(int mode, bool masked);

    // Replaces the passes by those of `source`, all compiled now, so that an error in the text is
    // found as it is set. True when no effect is in use afterwards: the text is empty (`error`
    // stays empty) or a pass does not compile (`error` says why).
    [[nodiscard]] bool Compile(const std::string& source, std::string& error);
    // Takes `source`, a text known to compile (the built-in one), without compiling anything yet:
    // each pass is compiled when it first draws, since compiling is slow on some drivers and most
    // pictures never compose into a target with alpha.
    void Defer(const std::string& source);
    void Release();
    bool InUse() const { return !m_source.empty(); }
    // The text in use, empty when none is.
    const std::string& Source() const { return m_source; }
    bool IsCompiled(int index) const { return m_passes[size_t(index)].id != 0; }
    // The pass `index`, compiled first when it was not yet. Null when it does not compile: that is
    // reported and leaves no effect in use.
    const CPass* Use(int index);

private:
    GlDevicePtr m_device;
    std::string m_source;
    std::array<CPass, PASS_COUNT> m_passes;
};

}  // namespace solvane
