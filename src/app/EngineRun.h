// Runs the engine frame by frame: headless on a virtual clock (frame k at 10000 + k * 1000 / 60 ms)
// so that the same game and input always give the same log, or paced in real time.
#pragma once

#include <cstdint>
#include <string>

#include "script/EngineContext.h"
#include "script/Solvane.h"
#include "stage/Stage.h"

namespace solvane {

struct TEngineRunOptions {
    bool headless = true;
    uint64_t frames = 0;    // 0 = until the game ends
    std::string inputFile;  // scripted input, "" for none
    uint32_t seed = 0;
    bool noNative = false;
    std::string screenshot;  // PNG of the last frame written at the end, "" for none
};

enum ENGINE_RESULT {
    ENGINE_ENDED = 0,          // the game ended or the frame limit was reached
    ENGINE_BOOT_FAILED = 1,    // the boot script could not be loaded
    ENGINE_BAD_INPUT = 2,      // the input file is unreadable or has a bad line (see error)
    ENGINE_NO_SCREENSHOT = 3,  // the game ran, but the screenshot could not be written
    ENGINE_WINDOW_FAILED = 4,  // no window could be opened (see error)
    ENGINE_RUNAWAY = 5,        // headless: script held one frame too long (see error)
};

// The virtual time of frame k.
inline uint64_t HeadlessFrameTime(uint64_t k) {
    return 10000 + k * 1000 / 60;
}

// The renderer a headless run tries, from the command line ("--renderer", "/fsr") and the
// settings: OpenGL (off screen) only when the command line asks for it. True when the command line
// named one. A window's renderer is chosen with the window (OpenRendererWindow).
bool ChooseRenderer(const CDynamicVariables& settings, CStage::COptions& options);
// Logs why OpenGL was not used when it was tried (`gpuFailure`, a warning), and which renderer
// draws.
void ReportRenderer(CSolvane& engine, const std::string& gpuFailure, const std::string& rendererName);

// What the engine takes from the run's options.
CSolvane::TSettings EngineSettings(const TEngineRunOptions& options, bool headless);

ENGINE_RESULT RunEngine(CEngineContext& context, const TEngineRunOptions& options, std::string& error);

}  // namespace solvane
