// Whole-surface pixel operations a script applies to a layer's image ("lyedit"): negative, grey,
// sepia, colour add and multiply, and blending another image file on top.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/Surface.h"

namespace solvane {

class CScriptBlock;
class CSurfaceManager;
class IGraphicsRenderer;

namespace pixeledit {

// The texts scripts see, in UTF-8.
inline constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
inline constexpr const char* kCannotEdit = "このレイヤーはピクセル操作できません。";
inline constexpr const char* kFileNotFound = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kBadMode = "modeパラメータが不正です。";

}  // namespace pixeledit

// Runs the operation named by the element's "mode" on every pixel of `surface`. Returns "" when
// done, otherwise the message to report; the surface is then unchanged. "blend" loads its "file"
// through `manager` and gives it back afterwards.
std::string EditPixels(ISurface& surface, const CScriptBlock& element, CSurfaceManager* manager);

// A private copy of `source` (same size, pixel kind and rows), so that editing it leaves an image
// shared through the surface cache alone. Made by the renderer when one is given, else in memory.
// Null when the source has no pixels or the copy cannot be made.
SurfacePtr CopySurface(ISurface& source, IGraphicsRenderer* renderer = nullptr);

// "color" as a 32-bit 0xAARRGGBB value: optional white space and "0x", then hexadecimal digits up
// to the first other character; a value too large for 32 bits gives 0xFFFFFFFF.
uint32_t ParseHexColor(std::string_view text);

}  // namespace solvane
