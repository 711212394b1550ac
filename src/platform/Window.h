// What a renderer needs of the window it draws into: the client size and the client area's pixels,
// which a software renderer writes and then shows row band by row band. The headless window shows
// nothing; it keeps a frame in memory only when asked to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Window;

namespace solvane {

// The client area's pixels as the window lends them: B, G, R, X (X ignored), `pitch` bytes a row.
struct TWindowFrame {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
    // What the frame held before is gone (the first frame, a new one after a resize): every pixel
    // must be written before it is shown.
    bool fresh = false;
};

// Rows top .. top + height - 1 of the frame, across its whole width.
struct TFrameRows {
    int top = 0;
    int height = 0;
};

class IWindow {
public:
    virtual ~IWindow() = default;
    virtual int GetClientWidth() const = 0;
    virtual int GetClientHeight() const = 0;
    virtual bool IsMinimized() const { return false; }
    virtual bool IsFullscreen() const { return false; }
    // Back from minimised or maximised to the window as it was.
    virtual void Restore() {}
    // The window system maximised the window: what the window makes of that.
    virtual void OnMaximized() {}
    // Lends the client area's frame until PresentFrame. True when there is none to write into (a
    // window without pixels of its own, an empty client area); nothing is then presented.
    [[nodiscard]] virtual bool LockFrame(TWindowFrame& frame) = 0;
    // Shows the rows of the locked frame that were written; the other rows stay as they were shown
    // before. No rows (count 0) still ends the lock.
    virtual void PresentFrame(const TFrameRows* rows, int count) = 0;
    // The native window an OpenGL context may draw into; null when there is none, and a GPU
    // renderer then draws off screen into a hidden window of its own.
    virtual SDL_Window* GetGlWindow() const { return nullptr; }
};

class CHeadlessWindow : public IWindow {
public:
    CHeadlessWindow(int width, int height) : m_width(width), m_height(height) {}
    int GetClientWidth() const override { return m_width; }
    int GetClientHeight() const override { return m_height; }
    // Without a kept frame a renderer has nothing to write into, so a run at the logical size
    // pays for no copy; the frame still counts as presented.
    bool LockFrame(TWindowFrame& frame) override {
        if (!m_keepFrame || m_width < 1 || m_height < 1) {
            ++m_presented;
            return true;
        }
        bool fresh = false;
        if (m_frameWidth != m_width || m_frameHeight != m_height) {
            m_frame.assign(size_t(m_width) * size_t(m_height), 0);
            m_frameWidth = m_width;
            m_frameHeight = m_height;
            fresh = true;
        }
        frame.pixels = reinterpret_cast<uint8_t*>(m_frame.data());
        frame.width = m_frameWidth;
        frame.height = m_frameHeight;
        frame.pitch = m_frameWidth * 4;
        frame.fresh = fresh;
        return false;
    }
    void PresentFrame(const TFrameRows* rows, int count) override {
        ++m_presented;
        m_presentedRows.assign(rows, rows + (rows && count > 0 ? count : 0));
    }
    int PresentedFrames() const { return m_presented; }
    // As if the user had resized the window (a renderer reads the size again when told).
    void SetClientSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    // Keeps a frame of the client size in memory for renderers to write into, as a real window's.
    void KeepFrame() { m_keepFrame = true; }
    // A row of the kept frame (B, G, R, X pixels), null outside it; tests read and mark it.
    uint32_t* FrameRow(int y) {
        return y >= 0 && y < m_frameHeight ? m_frame.data() + size_t(y) * size_t(m_frameWidth) : nullptr;
    }
    int FrameWidth() const { return m_frameWidth; }
    int FrameHeight() const { return m_frameHeight; }
    // The rows the last present showed.
    const std::vector<TFrameRows>& PresentedRows() const { return m_presentedRows; }

private:
    int m_width;
    int m_height;
    int m_presented = 0;
    bool m_keepFrame = false;
    std::vector<uint32_t> m_frame;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::vector<TFrameRows> m_presentedRows;
};

}  // namespace solvane
