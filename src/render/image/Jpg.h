// JPEG images through libjpeg: files, and JPEG data in memory with an optional second JPEG that
// carries the alpha channel (the frames of motion-JPEG movies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ImageLoaders.h"

namespace solvane {

class CJpg : public IImageLoader {
public:
    void Extensions(std::vector<std::string>& out) const override;
    // Reads the whole file and decodes it without alpha; true on failure.
    [[nodiscard]] bool Load(ISurface& surface, CFile& file) override;
    // Decodes a colour JPEG, and when alpha is given a grey JPEG of the same size into byte 3 of
    // every pixel. One component without alpha gives BITS_8. True on failure.
    [[nodiscard]] bool Decode(ISurface& surface, const uint8_t* colour, size_t colourSize,
                              const uint8_t* alpha = nullptr, size_t alphaSize = 0);

    // No file larger than this is read.
    static constexpr int64_t MAX_FILE_BYTES = int64_t{256} << 20;

private:
    // The alpha plane, kept between decodes so that movie frames do not allocate each time.
    std::unique_ptr<uint8_t[]> m_alpha;
    size_t m_alphaCapacity = 0;
};

}  // namespace solvane
