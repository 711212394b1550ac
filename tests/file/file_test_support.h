// A scratch game folder for file-layer tests: "GameDataPath" points at it and every process-wide
// cache of the file layer starts and ends empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file/SolvanePackFile.h"

#include "file/DiskPath.h"
#include "file/TextEncoding.h"
#include "support/ArchiveBytes.h"

namespace solvane::testing {

class CFileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-file-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        DiskPath::SetGameFolder(m_root);
        TextEncoding::SetScriptMultibyte(CharsetMultibyte(""));
        CSolvanePackFile::SetRootArchive("");
        CSolvanePackFile::ClearMagicPaths();
        CPackFile::ClearCaches();
    }
    void TearDown() override {
        DiskPath::SetGameFolder("");
        TextEncoding::SetScriptMultibyte(CharsetMultibyte(""));
        CSolvanePackFile::SetRootArchive("");
        CSolvanePackFile::ClearMagicPaths();
        CPackFile::ClearCaches();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // Writes a file below the game folder (native `/` path), creating its folders.
    std::string write(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path p = std::filesystem::path(m_root) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    // A version 0 archive: "pf0", the entry count, 268-byte records, then the data.
    std::string writeArchiveV0(const std::string& relative,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string out = test::VersionZeroArchive(entries);
        return write(relative, out);
    }

    // Everything left to read from a file.
    static std::string readAll(CFile& f) {
        std::string out;
        char buf[97];  // an odd size, so reads end mid-way through key periods and entries
        for (size_t n; (n = f.read(buf, sizeof buf)) > 0;)
            out.append(buf, n);
        return out;
    }

    std::string m_root;
};

}  // namespace solvane::testing
