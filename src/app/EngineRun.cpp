// The headless frame loop: scripted input, the virtual clock and the frame limit; and the choices
// both loops share.
#include "app/EngineRun.h"

#include "app/EngineSession.h"
#include "app/RendererChoice.h"
#include "app/WindowRun.h"
#include "base/DynamicVariables.h"
#include "input/ScriptedInput.h"
#include "platform/Window.h"
#include "script/Solvane.h"
#include "stage/Stage.h"

namespace solvane {

bool ChooseRenderer(const CDynamicVariables& settings, CStage::COptions& options) {
    // A headless run draws the same pictures on every machine: software unless the command line
    // asks for OpenGL (off screen). RENDERER of [SOLVANE] is about a player's window and the
    // machine's GPU, neither of which a headless run has; it would only make the run's log
    // depend on the game's preference.
    const CRendererRequest request = CRendererRequest::FromSettings(settings);
    options.tryGpu = request.option == "opengl";
    options.gpuVideoDriver = "offscreen";
    // "/fsr" forces software like the setting does.
    if (request.forceSoftware) options.forceSoftware = true;
    return !request.option.empty();
}

void ReportRenderer(CSolvane& engine, const std::string& gpuFailure, const std::string& rendererName) {
    if (!gpuFailure.empty())
        engine.log(2, "OpenGL is not available (%s); using the software renderer", gpuFailure.c_str());
    engine.log(3, "renderer: %s", rendererName.c_str());
}

ENGINE_RESULT RunEngine(CEngineContext& context, const TEngineRunOptions& options, std::string& error) {
    if (!options.headless) return RunWindowed(context, options, error);
    CScriptedInput script;
    if (!options.inputFile.empty() && script.load(options.inputFile, error)) {
        error = options.inputFile + ": " + error;
        return ENGINE_BAD_INPUT;
    }
    CScriptedInputDevice device(script);
    IEngineHost host;
    CStage::COptions stageOptions = CStage::COptions::FromSettings(context.settings);
    const bool rendererChosen = ChooseRenderer(context.settings, stageOptions);
    // A headless run draws into a window of the logical screen's size. A side of 0 would take the
    // desktop's, and there is none: it is 800 x 600, as --help says.
    CHeadlessWindow window(stageOptions.width > 0 ? stageOptions.width : 800,
                           stageOptions.height > 0 ? stageOptions.height : 600);
    CEngineSession session(context);
    session.Open(window, device, stageOptions);
    // Which renderer draws is said whenever there was a choice to make; a plain headless run
    // always draws in software and its log stays as it was.
    if (session.Boot(host, EngineSettings(options, true), rendererChosen || stageOptions.tryGpu))
        return ENGINE_BOOT_FAILED;
    for (uint64_t frame = 1; options.frames == 0 || frame <= options.frames; ++frame) {
        device.beginFrame(static_cast<uint32_t>(frame), session.input());
        if (!session.Frame(HeadlessFrameTime(frame), true)) break;
    }
    return session.Finish(options.screenshot, error);
}

CSolvane::TSettings EngineSettings(const TEngineRunOptions& options, bool headless) {
    CSolvane::TSettings settings;
    settings.headless = headless;
    settings.noNative = options.noNative;
    settings.seed = options.seed;
    return settings;
}

}  // namespace solvane
