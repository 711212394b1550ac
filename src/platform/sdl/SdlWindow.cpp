// The SDL window: placement, the aspect rule, fullscreen and presenting software frames.
#include "platform/sdl/SdlWindow.h"

#include "platform/ForeignAllocations.h"
#include "platform/WindowGeometry.h"

namespace solvane {

CSdlWindow::~CSdlWindow() {
    destroy();
}

void CSdlWindow::destroy() {
    CForeignAllocations driver;
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_presenter) SDL_DestroyRenderer(m_presenter);
    if (m_window) SDL_DestroyWindow(m_window);
    m_texture = nullptr;
    m_presenter = nullptr;
    m_window = nullptr;
    m_textureWidth = m_textureHeight = 0;
    m_width = m_height = 0;
    m_fullscreen = false;
}

bool CSdlWindow::Create(const TOptions& options, std::string& error) {
    destroy();
    if (options.width <= 0 || options.height <= 0) {
        error = "the window size must be positive";
        return true;
    }
    m_requestedWidth = options.width;
    m_requestedHeight = options.height;
    m_aspect = static_cast<float>(options.width) / static_cast<float>(options.height);
    m_fixedAspect = options.fixedAspect;
    m_scalable = true;
    m_opengl = options.opengl;
    // A window larger than the desktop shrinks to the largest one of the same ratio. The frame's
    // size is only known once a window exists, so a typical title bar is allowed for.
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int width = options.width;
    int height = options.height;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        constexpr int kFrameHeight = 32;
        const TWindowBox box = FitToDesktop(width, height, 0, kFrameHeight, usable.w, usable.h);
        if (box.width > 0 && (box.width != width || box.height != height)) {
            width = box.width;
            height = box.height;
            x = usable.x + box.x;
            y = usable.y + box.y + kFrameHeight;
        }
    }
    Uint32 flags = options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.frameless) flags |= SDL_WINDOW_BORDERLESS;
    if (options.opengl) flags |= SDL_WINDOW_OPENGL;
    {
        CForeignAllocations driver;
        m_window = SDL_CreateWindow(options.title.c_str(), x, y, width, height, flags);
    }
    if (!m_window) {
        error = std::string("the window cannot be created: ") + SDL_GetError();
        return true;
    }
    readClientSize();
    return false;
}

void CSdlWindow::readClientSize() {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    m_width = w;
    m_height = h;
}

void CSdlWindow::SetScalable(bool scalable) {
    m_scalable = scalable;
    if (!m_window || scalable) return;
    if (m_fullscreen) toggleFullscreen();
    SDL_SetWindowResizable(m_window, SDL_FALSE);
}

bool CSdlWindow::OnResized() {
    if (!m_window) return false;
    const int oldWidth = m_width, oldHeight = m_height;
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    if (m_fixedAspect && !m_fullscreen && !(SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED)) {
        int fixedW = w, fixedH = h;
        KeepAspect(oldWidth, oldHeight, m_aspect, fixedW, fixedH);
        if (fixedW != w || fixedH != h) {
            SDL_SetWindowSize(m_window, fixedW, fixedH);
            SDL_GetWindowSize(m_window, &w, &h);
        }
    }
    m_width = w;
    m_height = h;
    return w != oldWidth || h != oldHeight;
}

void CSdlWindow::OnMaximized() {
    if (!m_window || m_fullscreen || !m_scalable) return;
    // Leaving fullscreen later returns to the window as it was before, not to a maximised one.
    SDL_RestoreWindow(m_window);
    toggleFullscreen();
}

bool CSdlWindow::IsMinimized() const {
    return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
}

void CSdlWindow::Restore() {
    if (m_window) SDL_RestoreWindow(m_window);
}

void CSdlWindow::Show() {
    if (m_window) SDL_ShowWindow(m_window);
}

void CSdlWindow::PreparePresenting() {
    if (!m_window || m_presenter) return;
    CForeignAllocations driver;
    m_presenter = SDL_CreateRenderer(m_window, -1, 0);
}

void CSdlWindow::PresentPixels(const void* pixels, int width, int height, int pitch) {
    if (!m_window || !pixels || width <= 0 || height <= 0) return;
    PreparePresenting();
    if (!m_presenter) return;
    CForeignAllocations driver;
    if (!m_texture || width != m_textureWidth || height != m_textureHeight) {
        if (m_texture) SDL_DestroyTexture(m_texture);
        // ARGB8888 is B, G, R, A in memory: the back buffer's own order, copied as it is.
        m_texture = SDL_CreateTexture(m_presenter, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      width, height);
        if (!m_texture) return;
        m_textureWidth = width;
        m_textureHeight = height;
    }
    if (SDL_UpdateTexture(m_texture, nullptr, pixels, pitch) != 0) return;
    SDL_RenderClear(m_presenter);
    SDL_RenderCopy(m_presenter, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_presenter);
}

void CSdlWindow::setCaption(const std::string& utf8) {
    if (m_window) SDL_SetWindowTitle(m_window, utf8.c_str());
}

void CSdlWindow::toggleFullscreen() {
    // A picture that cannot be scaled would only fill a corner of the screen.
    if (!m_window || (!m_scalable && !m_fullscreen)) return;
    CForeignAllocations driver;
    m_fullscreen = !m_fullscreen;
    if (m_fullscreen) {
        SDL_GetWindowPosition(m_window, &m_windowedX, &m_windowedY);
        m_windowedWidth = m_width;
        m_windowedHeight = m_height;
        // The window covers its display before it asks to be fullscreen: a window manager then
        // makes it fullscreen proper, and without one (a kiosk, a virtual X server), where SDL
        // would only believe it is, it already covers the screen.
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(m_window), &bounds) == 0 && bounds.w > 0 &&
            bounds.h > 0) {
            SDL_SetWindowPosition(m_window, bounds.x, bounds.y);
            SDL_SetWindowSize(m_window, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(m_window, 0);
        // Back where and as large as it was (which SDL leaves to the window manager).
        if (m_windowedWidth > 0 && m_windowedHeight > 0) {
            SDL_SetWindowSize(m_window, m_windowedWidth, m_windowedHeight);
            SDL_SetWindowPosition(m_window, m_windowedX, m_windowedY);
        }
    }
    readClientSize();
}

void CSdlWindow::toggleMinimize() {
    if (!m_window) return;
    if (IsMinimized())
        SDL_RestoreWindow(m_window);
    else
        SDL_MinimizeWindow(m_window);
}

void CSdlWindow::setCursorVisible(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void CSdlWindow::setClipboard(const std::string& utf8) {
    SDL_SetClipboardText(utf8.c_str());
}

}  // namespace solvane
