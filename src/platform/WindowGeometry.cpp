// Window sizing arithmetic.
#include "platform/WindowGeometry.h"

#include <cmath>

namespace solvane {

namespace {

int Round(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

}  // namespace

TWindowBox FitToDesktop(int width, int height, int frameWidth, int frameHeight, int desktopWidth,
                        int desktopHeight) {
    TWindowBox box;
    if (width <= 0 || height <= 0 || desktopWidth <= 0 || desktopHeight <= 0) return box;
    if (width + frameWidth <= desktopWidth && height + frameHeight <= desktopHeight) {
        box.width = width;
        box.height = height;
        box.x = (desktopWidth - frameWidth - width) / 2;
        box.y = (desktopHeight - frameHeight - height) / 2;
        return box;
    }
    const int maxWidth = desktopWidth - frameWidth;
    const int maxHeight = desktopHeight - frameHeight;
    if (maxWidth <= 0 || maxHeight <= 0) return box;
    const double aspect = static_cast<double>(width) / height;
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
    if (!(aspect > 0) || width <= 0 || height <= 0) return;
    if (width == oldWidth && height != oldHeight) {
        width = Round(height * static_cast<double>(aspect));
        if (width < 1) width = 1;
    } else {
        height = Round(width / static_cast<double>(aspect));
        if (height < 1) height = 1;
    }
}

}  // namespace solvane
