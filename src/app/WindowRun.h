// The frame loop of a played game: a real window, its events and devices, paced frames.
#pragma once

#include <functional>
#include <string>

#include "app/EngineRun.h"

namespace solvane {

// Plays the game in an SDL window until it ends, the window is closed or the frame limit is
// reached. With an input file the window shows the game while the file plays the input.
ENGINE_RESULT RunWindowed(CEngineContext& context, const TEngineRunOptions& options, std::string& error);

class IWindow;

// Window buttons as the engine numbers them.
enum WINDOW_BUTTON { BUTTON_CLOSE = 0, BUTTON_FULLSCREEN = 1, BUTTON_MINIMIZE = 2 };

// The window system minimised or maximised the window; it says so only once it is done. The game
// is asked first (`gameTakes`, true when its window-button hook took the button): a command the
// game took is swallowed, so the window goes back at once. A maximise the game left alone
// becomes fullscreen; a fullscreen window reported maximised is left as it is.
void AnswerMinimizeOrMaximize(IWindow& window, bool maximized,
                              const std::function<bool(int button)>& gameTakes);

}  // namespace solvane
