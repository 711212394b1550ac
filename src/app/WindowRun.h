// The frame loop of a played game: a real window, its events and devices, paced frames.
#pragma once

#include <string>

#include "app/EngineRun.h"

namespace solvane {

// Plays the game in an SDL window until it ends, the window is closed or the frame limit is
// reached. With an input file the window shows the game while the file plays the input.
ENGINE_RESULT RunWindowed(CEngineContext& context, const TEngineRunOptions& options, std::string& error);

}  // namespace solvane
