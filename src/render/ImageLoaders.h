// The image decoders behind one registry: choice by extension, by content, and completion of a
// name given without extension.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/Surface.h"

namespace solvane {

class CFile;
class CFileFactory;

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // The extensions this loader claims, without the dot, compared byte for byte.
    virtual void Extensions(std::vector<std::string>& out) const = 0;
    // Decodes the file from its start into the surface (which it Creates); true on failure.
    [[nodiscard]] virtual bool Load(ISurface& surface, CFile& file) = 0;
};

using ImageLoaderPtr = std::shared_ptr<IImageLoader>;

class CImageLoaders {
public:
    // Files are opened through the factory; null opens plain disk files.
    explicit CImageLoaders(std::shared_ptr<CFileFactory> factory = nullptr);
    virtual ~CImageLoaders();
    // Every registered loader tries the open file in order; true when none succeeded.
    [[nodiscard]] virtual bool LoadFromFile(ISurface& surface, CFile& file);
    // A null loader, or one already registered, is refused (true).
    [[nodiscard]] virtual bool Register(const ImageLoaderPtr& loader);
    // By name: the extension's loader, then every loader by content, then the name completed with
    // each loader's extensions. True when nothing succeeded.
    [[nodiscard]] virtual bool LoadByName(ISurface& surface, const std::string& name);

    const std::vector<ImageLoaderPtr>& Loaders() const { return m_loaders; }
    // The standard registry: CPng, CJpg, CPsdLoader in that order.
    static std::shared_ptr<CImageLoaders> CreateStandard(std::shared_ptr<CFileFactory> factory);

private:
    std::shared_ptr<CFileFactory> m_factory;
    std::vector<ImageLoaderPtr> m_loaders;
};

}  // namespace solvane
