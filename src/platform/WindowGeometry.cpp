// Window sizing arithmetic.
#include "platform/WindowGeometry.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace solvane {

namespace {

// Nearest int, held within int's range (a game's sizes are outside input).
int Round(double v) {
    // Halves round up: 2.5 gives 3 and -2.5 gives -2. NaN gives 0, and values beyond int are held
    // at its limits.
    const double r = std::floor(v + 0.5);
    if (std::isnan(r)) return 0;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

}  // namespace

TWindowBox FitToDesktop(int width, int height, int frameWidth, int frameHeight, int desktopWidth,
                        int desktopHeight) {
    TWindowBox box;
    if (width <= 0 || height <= 0 || desktopWidth <= 0 || desktopHeight <= 0) return box;
    // In 64 bits: a game may ask for any int size, and the frame adds to it.
    if (int64_t{width} + frameWidth <= desktopWidth && int64_t{height} + frameHeight <= desktopHeight) {
        box.width = width;
        box.height = height;
        // Example: 800x600 with a 16x39 frame on 1920x1080 gives x = (1920 - 16 - 800) / 2 = 552
        // and y = (1080 - 39 - 600) / 2 = 220.
        box.x = (desktopWidth - frameWidth - width) / 2;
        box.y = (desktopHeight - frameHeight - height) / 2;
        return box;
    }
    const int64_t maxWidth64 = int64_t{desktopWidth} - frameWidth;
    const int64_t maxHeight64 = int64_t{desktopHeight} - frameHeight;
    // A frame as large as the desktop leaves no room, so the box stays empty.
    if (maxWidth64 <= 0 || maxHeight64 <= 0 || maxWidth64 > INT_MAX || maxHeight64 > INT_MAX) return box;
    const int maxWidth = static_cast<int>(maxWidth64);
    const int maxHeight = static_cast<int>(maxHeight64);
    const double aspect = static_cast<double>(width) / height;
    // Example: 1600x1200 (aspect 4/3) in 1904x1041 gives byHeight = 1388, which is at most 1904.
    // The box is 1388x1041 at x = (1904 - 1388) / 2 = 258.
    const int byHeight = Round(maxHeight * aspect);
    if (byHeight <= maxWidth) {
        // The height fills the desktop: the window sits at its top, centred across.
        box.width = byHeight;
        box.height = maxHeight;
        box.x = (maxWidth - byHeight) / 2;
        box.y = 0;
    } else {
        box.width = maxWidth;
        box.height = Round(maxWidth / aspect);
        box.x = 0;
        box.y = (maxHeight - box.height) / 2;
    }
    // An extreme ratio can round a side to 0; a side is never less than 1.
    if (box.width < 1) box.width = 1;
    if (box.height < 1) box.height = 1;
    return box;
}

void ClientSizeOnDesktop(int& width, int& height, int frameWidth, int frameHeight, int desktopWidth,
                         int desktopHeight) {
    if (width <= 0 && desktopWidth - frameWidth > 0) width = desktopWidth - frameWidth;
    if (height <= 0 && desktopHeight - frameHeight > 0) height = desktopHeight - frameHeight;
}

void KeepAspect(int oldWidth, int oldHeight, float aspect, int& width, int& height) {
    // !(aspect > 0) also rejects NaN.
    if (!(aspect > 0) || width <= 0 || height <= 0) return;
    // Example: aspect 1.5, 300x200 to 300x260 gives width = round(260 * 1.5) = 390. 300x200 to
    // 450x210 gives height = round(450 / 1.5) = 300.
    if (width == oldWidth && height != oldHeight) {
        width = Round(height * static_cast<double>(aspect));
        if (width < 1) width = 1;
    } else {
        height = Round(width / static_cast<double>(aspect));
        if (height < 1) height = 1;
    }
}

}  // namespace solvane
