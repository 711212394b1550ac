// The windowed frame loop: SDL events go to the window, the input device and the engine's window
// hooks; frames are paced at 60 per second, and late ones are updated without being drawn. The
// picture is drawn with OpenGL into the window when a GPU draws it (or when told to), scaled to
// whatever size the window takes; otherwise in software at the logical screen's size, scaled as
// it is shown.
#include "app/WindowRun.h"

#include <SDL.h>

#include <cctype>
#include <memory>
#include <optional>

#include "app/EngineSession.h"
#include "app/Fps.h"
#include "app/RendererChoice.h"
#include "app/Startup.h"
#include "base/DynamicVariables.h"
#include "input/MultiTouch.h"
#include "input/ScriptedInput.h"
#include "input/SolvaneInput.h"
#include "platform/Clock.h"
#include "platform/ForeignAllocations.h"
#include "platform/sdl/SdlInputDevice.h"
#include "platform/sdl/SdlWindow.h"
#include "script/Lua.h"
#include "script/Solvane.h"
#include "stage/Stage.h"

namespace solvane {

namespace {

class CSdlVideo {
public:
    CSdlVideo() {
        CForeignAllocations driver;
        // Closing the window asks the game first (it sends its own close event); a quit event
        // then only comes from a signal, which ends the run at once.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Game controllers are looked for by the input device once the first frame is shown.
        m_ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~CSdlVideo() {
        CForeignAllocations driver;
        if (m_ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

bool IsAltEnter(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
           (e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
           (e.key.keysym.mod & KMOD_ALT) != 0;
}

}  // namespace

void AnswerMinimizeOrMaximize(IWindow& window, bool maximized,
                              const std::function<bool(int button)>& gameTakes) {
    if (!maximized) {
        if (gameTakes(BUTTON_MINIMIZE)) window.Restore();
        return;
    }
    // Some window managers mark a fullscreen window maximised as well.
    if (window.IsFullscreen()) return;
    if (gameTakes(BUTTON_FULLSCREEN))
        window.Restore();
    else
        window.OnMaximized();
}

ENGINE_RESULT RunWindowed(CEngineContext& context, const TEngineRunOptions& options, std::string& error) {
    CScriptedInput script;
    if (!options.inputFile.empty() && script.load(options.inputFile, error)) {
        error = options.inputFile + ": " + error;
        return ENGINE_BAD_INPUT;
    }
    SetVideoHints();
    CSdlVideo video;
    if (!video.ok()) {
        error = std::string(Startup::kWindowFailureText) + "\n" + SDL_GetError();
        return ENGINE_WINDOW_FAILED;
    }
    const CDynamicVariables& settings = context.settings;
    CStage::COptions stageOptions = CStage::COptions::FromSettings(settings);
    CSdlWindow::TOptions windowOptions;
    // The "caption" tag names the window once the game runs.
    windowOptions.title = "Solvane";
    // A zero side lets the desktop choose (the window fills it), and the logical screen then takes
    // the window's size.
    windowOptions.width = stageOptions.width;
    windowOptions.height = stageOptions.height;
    windowOptions.fixedAspect = settings.getBool("ini.FixedAspectRatio");
    windowOptions.frameless = settings.getBool("ini.Frameless");
    windowOptions.resizable = settings.getBool("ini.Resizable");
    windowOptions.hidden = true;
    // The window and its renderer are made together: whether the window is made for OpenGL
    // depends on the choice, and the choice may rest on the context the window got.
    CSdlWindow window;
    CRendererChoice renderer;
    const auto makeWindow = [&](bool opengl, std::string& why) {
        windowOptions.opengl = opengl;
        return window.Create(windowOptions, why);
    };
    if (OpenRendererWindow(window, makeWindow, CRendererRequest::FromSettings(settings), renderer, error)) {
        error = std::string(Startup::kWindowFailureText) + "\n" + error;
        return ENGINE_WINDOW_FAILED;
    }

    CScriptedInputDevice scripted(script);
    CSdlInputDevice devices;
    // The client size the picture and the input mapping were last laid out for.
    int clientWidth = window.GetClientWidth();
    int clientHeight = window.GetClientHeight();
    devices.setClientSize(clientWidth, clientHeight, 1.0f);
    devices.setWindow(window.Handle());
    const bool playsFile = !options.inputFile.empty();
    IInputDevice& device = playsFile ? static_cast<IInputDevice&>(scripted) : devices;
    // Made before the session and so gone after it: the engine's Lua keeps a pointer to it.
    std::optional<CSolvaneTouch> touchInput;
    CEngineSession session(context);
    session.Open(window, device, stageOptions, &renderer);
    CSolvaneInput& input = session.input();
    CStage& stage = session.stage();
    const bool pictures = session.pictures();
    CSolvaneTouch& touch = touchInput.emplace(input);
    touch.setAvailable(SDL_GetNumTouchDevices() > 0);
    if (!playsFile) devices.setTouch(&touch);

    // A window is fitted to the desktop (keeping its ratio) and its picture scaled to it; a desktop
    // whose size cannot be read at all leaves nothing to fit the game to.
    if (!window.KnowsDesktop()) {
        error = "デスクトップ解像度が不足しているため起動できません。";
        return ENGINE_WINDOW_FAILED;
    }
    // The player sees the window once it is the one the game is drawn into.
    window.Show();
    // The picture and the input follow the client area, whatever changed it.
    const auto followClientSize = [&] {
        const int w = window.GetClientWidth(), h = window.GetClientHeight();
        if (w == clientWidth && h == clientHeight) return;
        clientWidth = w;
        clientHeight = h;
        devices.setClientSize(w, h, 1.0f);
        if (pictures) stage.Relayout();
    };
    if (session.Boot(window, EngineSettings(options, false), true,
                     [&](CSolvane& e) { e.lua().setTouch(&touch); }))
        return ENGINE_BOOT_FAILED;
    CSolvane& engine = session.engine();

    // In screen-saver mode any key, button or wheel ends the program, and so does the pointer
    // once it leaves the place where it was first seen.
    const bool screenSaver = settings.getBool("ini.ScreenSaver");
    bool pointerSeen = false;
    int pointerX = 0, pointerY = 0;
    CSystemClock clock;
    CFps fps;
    uint64_t last = clock.now();
    for (uint64_t frame = 1; options.frames == 0 || frame <= options.frames; ++frame) {
        devices.beginFrame(static_cast<int64_t>(last));
        bool close = false;
        SDL_Event e;
        // The window system's client allocates for the life of the connection while it pumps.
        auto poll = [&e] {
            CForeignAllocations driver;
            return SDL_PollEvent(&e) != 0;
        };
        while (poll()) {
            if (e.type == SDL_QUIT) {
                close = true;
                continue;
            }
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
                // A script's window-button handler may keep the window open.
                if (!engine.onWindowButton(BUTTON_CLOSE)) close = true;
                continue;
            }
            if (screenSaver) {
                if (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEWHEEL) {
                    close = true;
                    continue;
                }
                if (e.type == SDL_MOUSEMOTION) {
                    if (!pointerSeen) {
                        pointerSeen = true;
                        pointerX = e.motion.x;
                        pointerY = e.motion.y;
                    } else if (e.motion.x != pointerX || e.motion.y != pointerY) {
                        close = true;
                        continue;
                    }
                }
            }
            if (e.type == SDL_MOUSEMOTION) engine.onMouseMove();
            if (IsAltEnter(e)) {
                if (!engine.onWindowButton(BUTTON_FULLSCREEN)) window.toggleFullscreen();
                followClientSize();
                continue;
            }
            if (e.type == SDL_WINDOWEVENT) {
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    (void)window.OnResized();
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    // The window system lost the picture: idle frames would never show it again.
                    window.OnExposed();
                    if (pictures) stage.Invalidate();
                } else if (e.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
                           e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    AnswerMinimizeOrMaximize(window, e.window.event == SDL_WINDOWEVENT_MAXIMIZED,
                                             [&engine](int button) { return engine.onWindowButton(button); });
                }
                followClientSize();
            }
            devices.handleEvent(e, playsFile ? nullptr : &input);
        }
        if (close) break;
        const uint64_t now = fps.wait(clock);
        last = now;
        if (playsFile) scripted.beginFrame(static_cast<uint32_t>(frame), input);
        // Gestures become keys before the engine samples its input.
        touch.check(static_cast<int64_t>(now));
        if (!session.Frame(now, !fps.skipRender())) break;
        fps.setNoWait(engine.isSkipping());
    }
    return session.Finish(options.screenshot, error);
}

}  // namespace solvane
