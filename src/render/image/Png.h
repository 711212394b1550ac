// PNG images: decoding into surfaces through libpng, with the text chunks of the last image, and
// writing surfaces as PNG files (screenshots, thumbnails, glyph-cache pages) or into memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/ImageLoaders.h"

namespace solvane {

class CPng : public IImageLoader {
public:
    using TextMap = std::map<std::string, std::string>;

    // With readWholeFile the file is copied into memory before decoding; otherwise it is streamed.
    explicit CPng(bool readWholeFile = false) : m_readWholeFile(readWholeFile) {}

    void Extensions(std::vector<std::string>& out) const override;
    [[nodiscard]] bool Load(ISurface& surface, CFile& file) override;
    // Decodes PNG bytes held in memory; true on failure.
    [[nodiscard]] bool LoadFromMemory(ISurface& surface, const uint8_t* data, size_t size);

    // Writes the surface as a PNG file, replacing any old file only once the new one is complete.
    // BITS_32 becomes RGB, BITS_32_ALPHA RGB + alpha, BITS_8 grey. True on failure.
    [[nodiscard]] bool Write(ISurface& surface, const std::string& nativePath, const TextMap& texts);
    [[nodiscard]] bool Write(ISurface& surface, const std::string& nativePath);
    // The same PNG into a byte buffer (replaced); true on failure.
    [[nodiscard]] bool WriteToMemory(ISurface& surface, std::vector<uint8_t>& out, const TextMap& texts);

    // The text chunks (keyword -> text) of the image decoded last.
    const TextMap& Texts() const { return m_texts; }

    // No file larger than this is copied into memory.
    static constexpr int64_t MAX_FILE_BYTES = int64_t{256} << 20;

private:
    [[nodiscard]] bool Decode(ISurface& surface, CFile* file, const uint8_t* data, size_t size);

    TextMap m_texts;
    bool m_readWholeFile;
};

}  // namespace solvane
