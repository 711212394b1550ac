// What a renderer needs of the window it draws into: the client size and a way to show a finished
// 32-bit frame. The headless window keeps nothing and shows nothing.
#pragma once

struct SDL_Window;

namespace solvane {

class IWindow {
public:
    virtual ~IWindow() = default;
    virtual int GetClientWidth() const = 0;
    virtual int GetClientHeight() const = 0;
    virtual bool IsMinimized() const { return false; }
    virtual void Restore() {}
    // Shows a frame of B, G, R, X pixels; `pitch` is in bytes.
    virtual void PresentPixels(const void* pixels, int width, int height, int pitch) = 0;
    // The native window an OpenGL context may draw into; null when there is none, and a GPU
    // renderer then draws off screen into a hidden window of its own.
    virtual SDL_Window* GetGlWindow() const { return nullptr; }
};

class CHeadlessWindow : public IWindow {
public:
    CHeadlessWindow(int width, int height) : m_width(width), m_height(height) {}
    int GetClientWidth() const override { return m_width; }
    int GetClientHeight() const override { return m_height; }
    void PresentPixels(const void*, int, int, int) override { ++m_presented; }
    int PresentedFrames() const { return m_presented; }
    // As if the user had resized the window (a renderer reads the size again when told).
    void SetClientSize(int width, int height) {
        m_width = width;
        m_height = height;
    }

private:
    int m_width;
    int m_height;
    int m_presented = 0;
};

}  // namespace solvane
