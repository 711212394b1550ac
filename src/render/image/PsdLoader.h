// Photoshop documents (8-bit RGB): the composite image into one surface, or each layer into its
// own surface with its position, blend mode and opacity.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/ImageLoaders.h"

namespace solvane {

class CPsdLoader : public IImageLoader {
public:
    // The blend modes a layer can carry, with the values the layer tree uses.
    enum LAYER_BLEND { LAYER_NORMAL = 0, LAYER_MULTIPLY = 2, LAYER_SCREEN = 4 };

    // One layer of a document, in file order.
    struct TLayer {
        std::string name;  // the layer's bytes as stored (no conversion)
        int left = 0;
        int top = 0;
        SurfacePtr surface;  // null when the layer has no pixels
        int blendMode = LAYER_NORMAL;
        uint8_t opacity = 255;  // the stored byte, 0..255
    };
    using SurfaceMaker = std::function<SurfacePtr()>;

    // With removeMatte the white background blended into half-transparent pixels is taken out.
    explicit CPsdLoader(bool removeMatte = true) : m_removeMatte(removeMatte) {}

    void Extensions(std::vector<std::string>& out) const override;
    // The composite image; true on failure.
    [[nodiscard]] bool Load(ISurface& surface, CFile& file) override;
    // Every layer and the document size; surfaces come from makeSurface (a CSurface when empty).
    // True on failure, and then the list is empty.
    [[nodiscard]] bool ReadLayers(CFile& file, std::vector<TLayer>& layers, int& width, int& height,
                                  const SurfaceMaker& makeSurface = {});

    // No document larger than this is read into memory.
    static constexpr int64_t MAX_FILE_BYTES = int64_t{1} << 30;
    // All layers of one document together may hold at most this many pixels.
    static constexpr int64_t MAX_LAYER_PIXELS = int64_t{1} << 29;

private:
    bool m_removeMatte;
};

}  // namespace solvane
