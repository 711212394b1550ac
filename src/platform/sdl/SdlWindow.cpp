// The SDL window: placement, the aspect rule, fullscreen and the window surface software frames
// are written into.
#include "platform/sdl/SdlWindow.h"

#include <algorithm>

#include "platform/ForeignAllocations.h"
#include "platform/WindowGeometry.h"

namespace solvane {

CSdlWindow::~CSdlWindow() {
    destroy();
}

void CSdlWindow::destroy() {
    CForeignAllocations driver;
    if (m_surfaceLocked) SDL_UnlockSurface(m_surface);
    if (m_window) SDL_DestroyWindow(m_window);  // and its surface
    m_window = nullptr;
    m_surface = nullptr;
    m_surfaceLocked = false;
    m_surfaceStale = true;
    m_converted.clear();
    m_width = m_height = 0;
    m_fullscreen = false;
}

bool CSdlWindow::Create(const TOptions& options, std::string& error) {
    destroy();
    if (options.width < 0 || options.height < 0) {
        error = "the window size must not be negative";
        return true;
    }
    m_fixedAspect = options.fixedAspect;
    m_opengl = options.opengl;
    // A window larger than the desktop shrinks to the largest one of the same ratio. The frame's
    // size is only known once a window exists, so a typical title bar is allowed for.
    constexpr int kFrameHeight = 32;
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int width = options.width;
    int height = options.height;
    SDL_Rect usable{};
    SDL_DisplayMode mode{};
    m_knowsDesktop = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
    if (!m_knowsDesktop && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        usable = SDL_Rect{0, 0, mode.w, mode.h};
        m_knowsDesktop = true;
    }
    // A side of 0 lets the desktop choose it: the window fills the desktop on that side. A desktop
    // whose size cannot be read gives the usual 800 x 600.
    if (m_knowsDesktop) ClientSizeOnDesktop(width, height, 0, kFrameHeight, usable.w, usable.h);
    if (width <= 0) width = 800;
    if (height <= 0) height = 600;
    m_requestedWidth = width;
    m_requestedHeight = height;
    m_aspect = static_cast<float>(width) / static_cast<float>(height);
    if (m_knowsDesktop) {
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
    if (w != m_width || h != m_height) m_surfaceStale = true;
    m_width = w;
    m_height = h;
}

bool CSdlWindow::OnResized() {
    if (!m_window) return false;
    // SDL makes the window surface again after a size event, possibly at the same address.
    m_surfaceStale = true;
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
    if (!m_window || m_fullscreen) return;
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

bool CSdlWindow::LockFrame(TWindowFrame& frame) {
    if (!m_window || m_surfaceLocked) return true;
    CForeignAllocations driver;
    // SDL would otherwise show the surface through a renderer of its own, which loads OpenGL. A
    // new surface comes with every change of size; the old one is gone.
    if (!m_surface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface || surface->w < 1 || surface->h < 1 || !surface->format) {
        m_surface = nullptr;
        return true;
    }
    const bool fresh = m_surfaceStale || surface != m_surface || surface->w != m_surfaceWidth ||
                       surface->h != m_surfaceHeight;
    m_surface = surface;
    m_surfaceWidth = surface->w;
    m_surfaceHeight = surface->h;
    if (SDL_MUSTLOCK(surface)) {
        if (SDL_LockSurface(surface) != 0) return true;
        m_surfaceLocked = true;
    }
    const Uint32 format = surface->format->format;
    m_direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    frame.width = surface->w;
    frame.height = surface->h;
    frame.fresh = fresh;
    if (m_direct) {
        frame.pixels = static_cast<uint8_t*>(surface->pixels);
        frame.pitch = surface->pitch;
    } else {
        const size_t pixels = size_t(surface->w) * size_t(surface->h);
        if (m_converted.size() != pixels) {
            m_converted.assign(pixels, 0);
            frame.fresh = true;
        }
        frame.pixels = reinterpret_cast<uint8_t*>(m_converted.data());
        frame.pitch = surface->w * 4;
    }
    if (!frame.pixels) {
        if (m_surfaceLocked) SDL_UnlockSurface(surface);
        m_surfaceLocked = false;
        return true;
    }
    m_surfaceStale = false;
    return false;
}

void CSdlWindow::PresentFrame(const TFrameRows* rows, int count) {
    if (!m_window || !m_surface) return;
    CForeignAllocations driver;
    const int w = m_surfaceWidth, h = m_surfaceHeight;
    m_rects.clear();
    for (int i = 0; rows && i < count; ++i) {
        const int top = std::max(0, rows[i].top), bottom = std::min(h, rows[i].top + rows[i].height);
        if (bottom > top) m_rects.push_back(SDL_Rect{0, top, w, bottom - top});
    }
    if (!m_direct && m_surface->pixels) {
        auto* to = static_cast<uint8_t*>(m_surface->pixels);
        for (const SDL_Rect& r : m_rects)
            (void)SDL_ConvertPixels(
                w, r.h, SDL_PIXELFORMAT_ARGB8888, m_converted.data() + size_t(r.y) * size_t(w), w * 4,
                m_surface->format->format, to + size_t(r.y) * size_t(m_surface->pitch), m_surface->pitch);
    }
    if (m_surfaceLocked) {
        SDL_UnlockSurface(m_surface);
        m_surfaceLocked = false;
    }
    if (m_exposed) {
        // Every row the surface holds was written before; the screen lost them.
        m_exposed = false;
        (void)SDL_UpdateWindowSurface(m_window);
    } else if (!m_rects.empty()) {
        (void)SDL_UpdateWindowSurfaceRects(m_window, m_rects.data(), int(m_rects.size()));
    }
}

void CSdlWindow::setCaption(const std::string& utf8) {
    if (m_window) SDL_SetWindowTitle(m_window, utf8.c_str());
}

void CSdlWindow::showMessage(const std::string& caption, const std::string& text) {
    if (m_window && m_showMessageBox) {
        CForeignAllocations driver;
        if (m_showMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), m_window) == 0)
            return;
    }
    IEngineHost::showMessage(caption, text);
}

void CSdlWindow::toggleFullscreen() {
    if (!m_window) return;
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

bool CSdlWindow::closeRequested() {
    // Window events beyond this many are not looked at: a close comes early in a queue that
    // script has not emptied for a while.
    constexpr int MAX_PEEKED = 1024;
    CForeignAllocations driver;
    SDL_PumpEvents();
    // Pointer motion piles up while script holds the frame and means nothing by the time it is
    // read; dropping it keeps room in the queue for what does.
    SDL_FlushEvent(SDL_MOUSEMOTION);
    if (SDL_HasEvent(SDL_QUIT)) return true;
    m_peeked.resize(MAX_PEEKED);
    const int n =
        SDL_PeepEvents(m_peeked.data(), MAX_PEEKED, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (m_peeked[static_cast<size_t>(i)].window.event == SDL_WINDOWEVENT_CLOSE &&
            m_peeked[static_cast<size_t>(i)].window.windowID == Id())
            return true;
    return false;
}

}  // namespace solvane
