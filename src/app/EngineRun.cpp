// The frame loop around the engine until the window arrives: scripted input, the virtual clock and
// the frame limit.
#include "app/EngineRun.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "app/DynamicVariables.h"
#include "app/WindowRun.h"
#include "display/LayerSet.h"
#include "file/SolvanePackFile.h"
#include "input/ScriptedInput.h"
#include "input/SolvaneInput.h"
#include "platform/Window.h"
#include "render/Stage.h"
#include "script/Solvane.h"

namespace solvane {

void SetLayerPathEncoding() {
    std::string charset = CDynamicVariables::Get().getString("ini.Charset");
    for (char& c : charset)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CLayerSet::SetPathEncoding(charset == "utf-8" ? MULTIBYTE::UTF_8 : MULTIBYTE::SHIFT_JIS);
}

bool ChooseRenderer(bool headless, CStage::COptions& options) {
    // "/fsr" forces software like the setting does.
    const auto arguments = CDynamicVariables::Get().getStringMap("ApplicationArguments");
    const auto rendererArgument = arguments.find("renderer");
    const bool chosen = rendererArgument != arguments.end();
    const std::string name = chosen ? rendererArgument->second : std::string();
    options.tryGpu = headless ? name == "opengl" : name != "software";
    // A window lends its own context's driver; headless never opens anything visible.
    options.gpuVideoDriver = headless ? "offscreen" : "";
    if (arguments.count("fsr")) options.forceSoftware = true;
    return chosen;
}

void ReportRenderer(CSolvane& engine, const std::string& gpuFailure, const std::string& rendererName) {
    if (!gpuFailure.empty())
        engine.log(2, "OpenGL is not available (%s); using the software renderer", gpuFailure.c_str());
    engine.log(3, "renderer: %s", rendererName.c_str());
}

ENGINE_RESULT RunEngine(const TEngineRunOptions& options, std::string& error) {
    if (!options.headless) return RunWindowed(options, error);
    CScriptedInput script;
    if (!options.inputFile.empty() && script.load(options.inputFile, error)) {
        error = options.inputFile + ": " + error;
        return ENGINE_BAD_INPUT;
    }
    CScriptedInputDevice device(script);
    CSolvaneInput input(device);
    IEngineHost host;
    CSolvane::TSettings settings;
    settings.headless = options.headless;
    settings.noNative = options.noNative;
    settings.seed = options.seed;
    // Until the window exists every run draws into a window of the logical screen's size.
    CStage::COptions stageOptions = CStage::COptions::FromSettings();
    const bool rendererChosen = ChooseRenderer(options.headless, stageOptions);
    CHeadlessWindow window(stageOptions.width > 0 ? stageOptions.width : 800,
                           stageOptions.height > 0 ? stageOptions.height : 600);
    SetLayerPathEncoding();
    CStage stage;
    const bool pictures =
        !stage.Initialize(&window, std::make_shared<CSolvanePackFileFactory>(), stageOptions);
    CSolvane engine(host, input, settings);
    if (pictures) engine.setStage(&stage);
    if (engine.reset(false)) return ENGINE_BOOT_FAILED;
    // Which renderer draws is said whenever there was a choice to make; a plain headless run
    // always draws in software and its log stays as it was.
    if (pictures && (rendererChosen || stageOptions.tryGpu))
        ReportRenderer(engine, stage.GetGpuFailure(), stage.GetRendererName());

    const auto start = std::chrono::steady_clock::now();
    for (uint64_t frame = 1; options.frames == 0 || frame <= options.frames; ++frame) {
        const uint64_t now = HeadlessFrameTime(frame);
        if (!options.headless) {
            // Real-time pacing: the frame starts no earlier than its time on the schedule.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(now - HeadlessFrameTime(1)));
        }
        device.beginFrame(static_cast<uint32_t>(frame), input);
        engine.onFrame(now);
        if (pictures) stage.Draw();
        if (engine.exiting()) break;
    }
    if (!options.screenshot.empty() && (!pictures || stage.WriteScreenshot(options.screenshot))) {
        error = options.screenshot + ": the screenshot could not be written";
        return ENGINE_NO_SCREENSHOT;
    }
    return ENGINE_ENDED;
}

}  // namespace solvane
