// Reads arbitrary bytes as a Photoshop document: the composite image and every layer, checking
// that what is returned is whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/image/MemoryFile.h"
#include "render/image/PsdLoader.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The low bit of the last byte picks matte mode, so both loader settings see fuzzed input.
    const bool matte = size > 0 && (data[size - 1] & 1);
    CPsdLoader psd(matte);
    {
        CMemoryFile file(data, size);
        CSurface surface;
        // A false return means success, and then the last row must be reachable.
        if (!psd.Load(surface, file)) Check(surface.GetLine(surface.GetHeight() - 1) != nullptr);
    }
    // A new memory file starts again at the first byte.
    CMemoryFile file(data, size);
    std::vector<CPsdLoader::TLayer> layers;
    int width = 0, height = 0;
    // A failed layer read must leave no layers behind.
    if (psd.ReadLayers(file, layers, width, height)) {
        Check(layers.empty());
        return 0;
    }
    Check(width >= 1 && height >= 1);
    for (const CPsdLoader::TLayer& layer : layers) {
        // Layers may come back without a surface; only those with one are checked.
        if (!layer.surface) continue;
        Check(layer.surface->GetLine(layer.surface->GetHeight() - 1) != nullptr);
        Check(layer.blendMode == 0 || layer.blendMode == 2 || layer.blendMode == 4);
    }
    return 0;
}
