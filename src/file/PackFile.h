// Files that may be loose on disk or entries of a pack archive, and the archive indices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file/File.h"
#include "file/Serializer.h"

namespace solvane {

class CPackFile : public CFile {
public:
    // Where one entry's bytes are.
    class CFileInfo : public ISerializable {
    public:
        CFileInfo() = default;
        CFileInfo(std::string c, uint32_t o, uint32_t s) : container(std::move(c)), offset(o), size(s) {}
        void save(CSerializer& s) const override;
        void load(CSerializer& s) override;

        std::string container;  // the file that holds the bytes
        uint32_t offset = 0;    // absolute offset inside the container
        uint32_t size = 0;
    };

    // The loaded index of one archive, patches merged in.
    class CPackFileInfo {
    public:
        std::string path;
        std::unordered_map<std::string, CFileInfo> entries;
        bool scrambled = false;
        std::array<uint8_t, 20> key{};
        // Patch entries read and descramble with their own patch's index.
        std::unordered_map<std::string, std::shared_ptr<const CPackFileInfo>> patchOf;
    };

    using KEY = std::array<uint8_t, 20>;

    std::shared_ptr<CFile> clone(bool copy) const override;
    [[nodiscard]] bool open(const std::string& path) override;  // a loose disk file
    size_t read(void* buffer, size_t n) override;
    bool seek(int64_t offset, int origin) override;
    int64_t tell() const override;
    int64_t size() const override;
    void close() override;

    // The archive the entry came from, "" for a loose file.
    virtual std::string containerName() const;
    // Every entry name of the archive at that path, patches included; true on failure.
    [[nodiscard]] virtual bool list(const std::string& archivePath, std::vector<std::string>& out);
    virtual void setRaw(bool raw) { m_raw = raw; }
    virtual std::shared_ptr<const CPackFileInfo> loadIndex(const std::string& archivePath, bool asPatch);
    virtual std::shared_ptr<const CPackFileInfo> loadIndex(const std::string& archivePath) {
        return loadIndex(archivePath, false);
    }

    // Opens one entry of an index; true on failure.
    [[nodiscard]] bool openEntry(const std::string& path, const CFileInfo& info,
                                 std::shared_ptr<const CPackFileInfo> index);
    const CFileInfo& entryInfo() const { return m_info; }

    // The table that scrambles the index block of versions 3, 5, 7 and 9.
    static const KEY& ArchiveTable();
    static void SetArchiveTable(const KEY& table);
    static const KEY& DefaultArchiveTable();
    // Parses 40 hexadecimal digits; true on failure.
    [[nodiscard]] static bool ParseArchiveTable(const std::string& hex, KEY& out);
    // Reads an index from its bytes (for tests, tools and fuzzing); none when it is no archive.
    static std::shared_ptr<CPackFileInfo> ReadIndex(CFile& file, const std::string& archivePath);
    // Empties the loaded-archive cache, the missing-path set and the disk listing cache.
    static void ClearCaches();
    // Empties only the loaded-archive cache.
    static void ClearLoadedArchives();
    // The cached index of exactly that path, none when it has not been loaded; never touches the disk.
    static std::shared_ptr<const CPackFileInfo> LoadedIndex(const std::string& archivePath);
    // XORs bytes read at entry position `position` with the key.
    static void Descramble(uint8_t* data, size_t n, uint64_t position, const KEY& key);

protected:
    // Makes `f` share this file's stream, entry and index (a clone with copy true).
    void copyStateTo(CPackFile& f) const;

    CFileInfo m_info;
    std::shared_ptr<const CPackFileInfo> m_index;  // none for a loose file
    bool m_raw = false;
    // The entry size reads and seeks are bounded by; 64-bit because a loose file may be larger
    // than the 32-bit size field of an archive entry.
    int64_t m_size = 0;
};

}  // namespace solvane
