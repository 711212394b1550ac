// The SDL window: placement, the aspect rule, fullscreen and presenting software frames.
#include "platform/sdl/SdlWindow.h"

#include "platform/ForeignAllocations.h"
#include "platform/WindowGeometry.h"

namespace solvane {

CSdlWindow::~CSdlWindow() {
    CForeignAllocations driver;
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_presenter) SDL_DestroyRenderer(m_presenter);
    if (m_window) SDL_DestroyWindow(m_window);
}

bool CSdlWindow::Create(const TOptions& options, std::string& error) {
    if (options.width <= 0 || options.height <= 0) {
        error = "the window size must be positive";
        return true;
    }
    m_requestedWidth = options.width;
    m_requestedHeight = options.height;
    m_aspect = static_cast<float>(options.width) / static_cast<float>(options.height);
    m_fixedAspect = options.fixedAspect;
    m_resizable = options.resizable;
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
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (m_resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.frameless) flags |= SDL_WINDOW_BORDERLESS;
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

void CSdlWindow::SetResizable(bool resizable) {
    m_resizable = resizable;
    if (m_window) SDL_SetWindowResizable(m_window, resizable ? SDL_TRUE : SDL_FALSE);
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

bool CSdlWindow::IsMinimized() const {
    return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
}

void CSdlWindow::Restore() {
    if (m_window) SDL_RestoreWindow(m_window);
}

void CSdlWindow::PresentPixels(const void* pixels, int width, int height, int pitch) {
    if (!m_window || !pixels || width <= 0 || height <= 0) return;
    CForeignAllocations driver;
    if (!m_presenter) {
        m_presenter = SDL_CreateRenderer(m_window, -1, 0);
        if (!m_presenter) return;
    }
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
    if (!m_window || !m_resizable) return;
    m_fullscreen = !m_fullscreen;
    SDL_SetWindowFullscreen(m_window, m_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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
