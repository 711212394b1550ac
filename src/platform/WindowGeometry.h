// The window's sizing rules, apart from any window system: fitting a window that is larger than
// the desktop, and keeping the client area's aspect ratio while the user resizes.
#pragma once

namespace solvane {

struct TWindowBox {
    int x = 0;
    int y = 0;
    int width = 0;  // client area
    int height = 0;
};

// A client area of width x height with frames of frameWidth x frameHeight around it that does not
// fit on the desktop shrinks to the largest area of the same ratio inside (desktop - frame), placed
// at the desktop's edge along the side that is filled and centred along the other. One that fits
// is centred as it is. Sizes of 0 or less give an empty box.
TWindowBox FitToDesktop(int width, int height, int frameWidth, int frameHeight, int desktopWidth,
                        int desktopHeight);

// The client area a window asks for when width x height is the game's size: a side of 0 or less
// lets the desktop choose, taking the desktop's size on that side less the frame, so a zero size
// makes the window as large as the desktop. The other side is kept. Without a known desktop
// (a size of 0 or less) a chosen side stays as it was.
void ClientSizeOnDesktop(int& width, int& height, int frameWidth, int frameHeight, int desktopWidth,
                         int desktopHeight);

// After a resize from oldWidth x oldHeight to width x height (client areas) with a fixed aspect
// ratio (width / height): the width leads, unless only the height changed. The window system does
// not say which border was dragged, so this is decided from the sizes alone.
void KeepAspect(int oldWidth, int oldHeight, float aspect, int& width, int& height);

}  // namespace solvane
