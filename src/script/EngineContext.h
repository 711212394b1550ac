// What one engine owns that its parts share: the settings table, the tween registry, the input
// object and the encoding of the game's text. Each engine has its own, so tests can run several
// side by side.
#pragma once

#include "base/DynamicVariables.h"
#include "base/Multibyte.h"
#include "display/DisplayContext.h"
#include "display/Tween.h"

namespace solvane {

class CInputBase;

class CEngineContext {
public:
    explicit CEngineContext(CDynamicVariables& settings_) : settings(settings_) {}
    CEngineContext(const CEngineContext&) = delete;
    CEngineContext& operator=(const CEngineContext&) = delete;

    // The table the start-up filled: the command line, the folders and the "ini." names.
    CDynamicVariables& settings;
    CTweenRegistry tweens;
    // The engine's input object once it exists; layers read the pointer through their display
    // context.
    CInputBase* input = nullptr;

    // The text encoding of the game ("ini.Charset").
    MULTIBYTE encoding() const { return CharsetMultibyte(settings.getString("ini.Charset")); }
    // What the layers of a stage drawing with `renderer` share.
    CDisplayContext displayContext(RendererPtr renderer) {
        return {std::move(renderer), input, &tweens, encoding()};
    }
};

}  // namespace solvane
