// The game's window over SDL: created centred and fitted to the desktop, keeping its aspect ratio
// while resized, borderless fullscreen, and its client area's pixels lent to the software renderer
// through SDL's window surface, which loads no OpenGL driver (or an OpenGL context drawing into
// it). It is also the engine's host for captions, the cursor and the clipboard.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/EngineHost.h"
#include "platform/Window.h"

namespace solvane {

class CSdlWindow : public IWindow, public IEngineHost {
public:
    struct TOptions {
        std::string title;
        int width = 800;  // client area
        int height = 600;
        bool fixedAspect = true;
        bool resizable = true;  // the user may drag its borders and maximise it
        bool frameless = false;
        bool opengl = false;  // made for an OpenGL context (CGlDevice::SetContextAttributes first)
        bool hidden = false;  // shown later by Show, once what draws into it is settled
    };

    CSdlWindow() = default;
    ~CSdlWindow() override;
    CSdlWindow(const CSdlWindow&) = delete;
    CSdlWindow& operator=(const CSdlWindow&) = delete;

    // SDL's video must be initialised. True on failure, with the reason in `error`.
    [[nodiscard]] bool Create(const TOptions& options, std::string& error);
    void Show();
    SDL_Window* Handle() const { return m_window; }
    uint32_t Id() const { return m_window ? SDL_GetWindowID(m_window) : 0; }
    // The client size the window was asked for; it differs from the actual one when the desktop
    // was too small.
    int RequestedWidth() const { return m_requestedWidth; }
    int RequestedHeight() const { return m_requestedHeight; }
    // Whether the desktop's size could be read when the window was made (it is then fitted to it).
    bool KnowsDesktop() const { return m_knowsDesktop; }
    // After the window system resized the client area: with a fixed aspect ratio the size is
    // corrected. True when the client size changed.
    bool OnResized();
    // After the window system lost what the window showed: the next present shows all of it.
    void OnExposed() { m_exposed = true; }

    // IWindow
    int GetClientWidth() const override { return m_width; }
    int GetClientHeight() const override { return m_height; }
    bool IsMinimized() const override;
    bool IsFullscreen() const override { return m_fullscreen; }
    void Restore() override;
    // A maximised window becomes borderless fullscreen instead.
    void OnMaximized() override;
    // The window surface itself when it keeps B, G, R, X pixels, a frame of those converted as it
    // is shown otherwise.
    bool LockFrame(TWindowFrame& frame) override;
    void PresentFrame(const TFrameRows* rows, int count) override;
    SDL_Window* GetGlWindow() const override { return m_opengl ? m_window : nullptr; }

    // How a message box is shown: SDL_ShowSimpleMessageBox's arguments and answer.
    using MessageBox = std::function<int(Uint32 flags, const char* caption, const char* text, SDL_Window*)>;
    // Tests put something else in place of the real (modal) box.
    void SetMessageBox(MessageBox show) { m_showMessageBox = std::move(show); }

    // IEngineHost
    void setCaption(const std::string& utf8) override;
    // A message box in front of the window; on stderr when there is no window or no box could be
    // shown.
    void showMessage(const std::string& caption, const std::string& text) override;
    void toggleFullscreen() override;
    void toggleMinimize() override;
    bool isFullscreen() const override { return m_fullscreen; }
    bool isMinimized() const override { return IsMinimized(); }
    void setCursorVisible(bool visible) override;
    void setClipboard(const std::string& utf8) override;
    // Looks into the event queue without taking anything from it but pointer motion.
    bool closeRequested() override;

private:
    void destroy();
    void readClientSize();

    SDL_Window* m_window = nullptr;
    // The window surface last lent; SDL makes a new one after every change of size.
    SDL_Surface* m_surface = nullptr;
    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
    bool m_surfaceLocked = false;
    bool m_direct = false;       // the surface keeps the frame's own pixel format
    bool m_surfaceStale = true;  // what the surface holds was never written
    bool m_exposed = false;
    std::vector<uint32_t> m_converted;  // the frame for a surface of another pixel format
    std::vector<SDL_Rect> m_rects;
    int m_width = 0;
    int m_height = 0;
    int m_requestedWidth = 0;
    int m_requestedHeight = 0;
    float m_aspect = 1;
    bool m_fixedAspect = true;
    bool m_knowsDesktop = false;
    bool m_opengl = false;
    bool m_fullscreen = false;
    MessageBox m_showMessageBox = SDL_ShowSimpleMessageBox;
    std::vector<SDL_Event> m_peeked;  // room for the window events closeRequested looks through
    // Where the window was and how large before it went fullscreen.
    int m_windowedX = 0;
    int m_windowedY = 0;
    int m_windowedWidth = 0;
    int m_windowedHeight = 0;
};

}  // namespace solvane
