// Display contexts for tests: each test owns its renderer, input and tween registry, so tests never
// share state through the engine's parts.
#pragma once

#include <memory>

#include "app/RendererChoice.h"
#include "display/DisplayContext.h"
#include "display/Tween.h"
#include "file/File.h"
#include "stage/Stage.h"

namespace solvane::test {

inline DisplayContextPtr MakeContext(RendererPtr renderer, CInputBase* input = nullptr,
                                     CTweenRegistry* tweens = nullptr,
                                     MULTIBYTE pathEncoding = MULTIBYTE::SHIFT_JIS) {
    return std::make_shared<CDisplayContext>(std::move(renderer), input, tweens, pathEncoding);
}

// A surface layer drawn with `renderer`, which the caller keeps alive.
inline LayerPtr NewLayer(IGraphicsRenderer& renderer) {
    return CDisplayContext(RendererPtr(RendererPtr(), &renderer), nullptr, nullptr).CreateLayer();
}

// Initialises `stage` as a run does: the renderer the options choose (software unless they try
// OpenGL), the test's own tween registry and input. True on failure, like CStage::Initialize;
// `choice` (optional) tells which renderer was made.
inline bool InitStage(CStage& stage, IWindow& window, const CStage::COptions& options, CTweenRegistry& tweens,
                      CInputBase* input = nullptr, std::shared_ptr<CFileFactory> files = nullptr,
                      CRendererChoice* choice = nullptr) {
    CRendererChoice made;
    if (CreateRenderer(&window, options, made)) return true;
    if (choice) *choice = made;
    return stage.Initialize(&window, CDisplayContext(made.renderer, input, &tweens), std::move(files),
                            options);
}

}  // namespace solvane::test
