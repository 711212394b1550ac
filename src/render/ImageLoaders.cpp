// The registry of image decoders: by extension, then by content, then by completing the name.
#include "render/ImageLoaders.h"

#include <algorithm>

#include "file/File.h"
#include "render/image/Jpg.h"
#include "render/image/Png.h"
#include "render/image/PsdLoader.h"

namespace solvane {

namespace {

// The text after the last "." of the last path element ("\" separates elements), "" when none.
std::string ExtensionOf(const std::string& name) {
    const size_t slash = name.rfind('\\');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < start) return std::string();
    return name.substr(dot + 1);
}

bool Claims(const IImageLoader& loader, const std::string& extension) {
    std::vector<std::string> extensions;
    loader.Extensions(extensions);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> factory) : m_factory(std::move(factory)) {}

CImageLoaders::~CImageLoaders() = default;

bool CImageLoaders::LoadFromFile(ISurface& surface, CFile& file) {
    for (const ImageLoaderPtr& loader : m_loaders) {
        if (!file.seek(0, CFile::SEEK_FROM_START)) return true;
        if (!loader->Load(surface, file)) return false;
    }
    return true;
}

bool CImageLoaders::Register(const ImageLoaderPtr& loader) {
    if (!loader || std::find(m_loaders.begin(), m_loaders.end(), loader) != m_loaders.end()) return true;
    m_loaders.push_back(loader);
    return false;
}

bool CImageLoaders::LoadByName(ISurface& surface, const std::string& name) {
    auto newFile = [this] { return m_factory ? m_factory->create() : std::make_shared<CFile>(); };

    std::shared_ptr<CFile> file = newFile();
    if (file && !file->open(name)) {
        const std::string extension = ExtensionOf(name);
        std::vector<const IImageLoader*> tried;
        if (!extension.empty()) {
            for (const ImageLoaderPtr& loader : m_loaders) {
                if (!Claims(*loader, extension)) continue;
                tried.push_back(loader.get());
                if (file->seek(0, CFile::SEEK_FROM_START) && !loader->Load(surface, *file)) return false;
            }
        }
        // The extension may lie (a JPEG saved as .png) or be one no loader claims: content decides.
        // A loader that refused this file by its extension would refuse it again, after decoding
        // all it decoded the first time, so only the others try.
        for (const ImageLoaderPtr& loader : m_loaders) {
            if (std::find(tried.begin(), tried.end(), loader.get()) != tried.end()) continue;
            if (!file->seek(0, CFile::SEEK_FROM_START)) break;
            if (!loader->Load(surface, *file)) return false;
        }
    }
    for (const ImageLoaderPtr& loader : m_loaders) {
        std::vector<std::string> extensions;
        loader->Extensions(extensions);
        for (const std::string& extension : extensions) {
            std::shared_ptr<CFile> candidate = newFile();
            if (candidate && !candidate->open(name + "." + extension) && !loader->Load(surface, *candidate))
                return false;
        }
    }
    return true;
}

std::shared_ptr<CImageLoaders> CImageLoaders::CreateStandard(std::shared_ptr<CFileFactory> factory) {
    auto loaders = std::make_shared<CImageLoaders>(std::move(factory));
    // Registering fresh loaders into an empty registry cannot be refused.
    (void)loaders->Register(std::make_shared<CPng>());
    (void)loaders->Register(std::make_shared<CJpg>());
    (void)loaders->Register(std::make_shared<CPsdLoader>(true));
    return loaders;
}

}  // namespace solvane
