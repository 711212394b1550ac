// The archive-aware file every loader uses: the disk first, then the root archive with its
// patches, then archives that stand in for folders.
#pragma once

#include <memory>
#include <string>

#include "file/PackFile.h"

namespace solvane {

class CSolvanePackFile : public CPackFile {
public:
    std::shared_ptr<CFile> clone(bool copy) const override;
    [[nodiscard]] bool open(const std::string& path) override;

    // The process-wide root archive path, searched after the disk.
    static void SetRootArchive(const std::string& path);
    static const std::string& RootArchive();
    // Aliases (":name\rest"): an empty base path removes the alias.
    static void SetMagicPath(const std::string& alias, const std::string& basePath);
    static void ClearMagicPaths();
};

class CSolvanePackFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> create() const override;
};

}  // namespace solvane
