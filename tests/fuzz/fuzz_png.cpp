// Decodes arbitrary bytes as PNG, streamed from a file and copied into memory first, checking that
// a decoded surface is whole and sized as its rows say.
#include <cstdint>
#include <cstdlib>

#include "render/image/MemoryFile.h"
#include "render/image/Png.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckSurface(CSurface& s) {
    Check(s.GetWidth() >= 1 && s.GetHeight() >= 1);
    Check(s.GetPitch() == s.GetWidth() * ISurface::BytesPerPixel(s.GetPixelBits()));
    Check(s.GetLine(s.GetHeight() - 1) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool whole : {false, true}) {
        CPng png(whole);
        CMemoryFile file(data, size);
        CSurface surface;
        if (!png.Load(surface, file)) CheckSurface(surface);
    }
    CPng png;
    CSurface surface;
    if (!png.LoadFromMemory(surface, data, size)) {
        CheckSurface(surface);
        // What was read can be written again and reads back the same size and kind.
        std::vector<uint8_t> out;
        Check(!png.WriteToMemory(surface, out, {}));
        CSurface again;
        Check(!png.LoadFromMemory(again, out.data(), out.size()));
        Check(again.GetWidth() == surface.GetWidth() && again.GetHeight() == surface.GetHeight() &&
              again.GetPixelBits() == surface.GetPixelBits());
    }
    return 0;
}
