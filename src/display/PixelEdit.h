// Whole-surface pixel operations a script applies to a layer's image ("lyedit"): negative, grey,
// sepia, colour add and multiply, and blending another image file on top.
#pragma once

#include <cstdint>
#include <string>

#include "render/Surface.h"

namespace solvane {

class CSurfaceManager;
class IGraphicsRenderer;

namespace pixeledit {

// The texts scripts see, in UTF-8.
inline constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
inline constexpr const char* kCannotEdit = "このレイヤーはピクセル操作できません。";
inline constexpr const char* kFileNotFound = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kBadMode = "modeパラメータが不正です。";

}  // namespace pixeledit

// One pixel operation as a script asked for it.
struct CPixelEdit {
    enum MODE { MODE_UNKNOWN, MODE_NEGATIVE, MODE_GRAY, MODE_SEPIA, MODE_ADD, MODE_MULTIPLY, MODE_BLEND };
    int mode = MODE_UNKNOWN;
    // 0xAARRGGBB, for add and multiply.
    uint32_t color = 0;
    // The image blended on top and where its top left corner goes.
    std::string file;
    int32_t left = 0;
    int32_t top = 0;
};

// Runs `edit` on every pixel of `surface`. Returns "" when done, otherwise the message to report;
// the surface is then unchanged. "blend" loads its file through `manager` and gives it back
// afterwards.
std::string EditPixels(ISurface& surface, const CPixelEdit& edit, CSurfaceManager* manager);

// A private copy of `source` (same size, pixel kind and rows), so that editing it leaves an image
// shared through the surface cache alone. Made by the renderer when one is given, else in memory.
// Null when the source has no pixels or the copy cannot be made.
SurfacePtr CopySurface(ISurface& source, IGraphicsRenderer* renderer = nullptr);

}  // namespace solvane
