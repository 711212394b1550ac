// Decodes arbitrary bytes as JPEG: the whole input as one image, and split in two as a colour
// image with a separate alpha image, whose sizes then must agree.
#include <cstdint>
#include <cstdlib>

#include "render/image/Jpg.h"
#include "render/image/MemoryFile.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CJpg jpg;
    {
        CMemoryFile file(data, size);
        CSurface surface;
        if (!jpg.Load(surface, file)) {
            Check(surface.GetPixelBits() != ISurface::BITS_32_ALPHA);
            Check(surface.GetLine(surface.GetHeight() - 1) != nullptr);
        }
    }
    // The first two bytes say where the alpha image starts.
    if (size < 2) return 0;
    const size_t split = 2 + ((size_t(data[0]) << 8 | data[1]) % (size - 1));
    if (split > size) return 0;
    CSurface surface;
    if (!jpg.Decode(surface, data + 2, split - 2, data + split, size - split)) {
        Check(surface.GetPixelBits() == ISurface::BITS_32_ALPHA);
        Check(surface.GetLine(surface.GetHeight() - 1) != nullptr);
    }
    return 0;
}
