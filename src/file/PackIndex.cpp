// Loading pack archive indices: the header and its ten versions, index unscrambling, patches and
// the process-wide cache of loaded archives. Archives are outside input, so every size and count
// read from one is bounded by the bytes the file really has.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "file/PackFile.h"

namespace solvane {

namespace {

constexpr size_t V0_RECORD = 268;
constexpr size_t V0_NAME = 260;
constexpr int PATCH_COUNT = 1000;

bool IndexScrambled(int version) { return version == 3 || version == 5 || version == 7 || version == 9; }
bool DataScrambled(int version) { return version == 4 || version == 5 || version == 8 || version == 9; }

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly n bytes at an absolute position; true on failure.
bool ReadAt(CFile& file, uint64_t position, void* out, size_t n) {
    if (!file.seek(static_cast<int64_t>(position), CFile::SEEK_FROM_START)) return true;
    return file.read(out, n) != n;
}

struct TCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const CPackFile::CPackFileInfo>> archives;
};

TCache& Cache() {
    static TCache cache;
    return cache;
}

// Our own table; archives made with another one need --archive-table.
constexpr CPackFile::KEY DEFAULT_TABLE = {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0x8B, 0x4D, 0xF0, 0x19, 0xC3,
                                          0x72, 0xAE, 0x05, 0x68, 0xD4, 0x3F, 0xB1, 0x8E, 0x61, 0x2A};

CPackFile::KEY& CurrentTable() {
    static CPackFile::KEY table = DEFAULT_TABLE;
    return table;
}

// The version 0 records, read in bounded chunks so that a large count costs no large buffer.
bool ReadVersion0(CFile& file, uint64_t recordsAt, uint32_t count, uint64_t archiveStart, uint64_t fileSize,
                  const std::string& archivePath, CPackFile::CPackFileInfo& index) {
    // A count the file cannot hold would end in a short record anyway.
    if (recordsAt > fileSize || count > (fileSize - recordsAt) / V0_RECORD) return true;
    if (!file.seek(static_cast<int64_t>(recordsAt), CFile::SEEK_FROM_START)) return true;
    std::vector<uint8_t> chunk;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(count - done, 1024);
        chunk.resize(static_cast<size_t>(n) * V0_RECORD);
        if (file.read(chunk.data(), chunk.size()) != chunk.size()) return true;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* rec = chunk.data() + static_cast<size_t>(i) * V0_RECORD;
            // A name without its terminator ends at the field's end instead of running on.
            const size_t len = strnlen(reinterpret_cast<const char*>(rec), V0_NAME);
            const uint64_t offset = archiveStart + U32(rec + V0_NAME);
            const uint32_t size = U32(rec + V0_NAME + 4);
            if (offset > UINT32_MAX || offset + size > fileSize) continue;  // points outside the file
            index.entries.insert_or_assign(std::string(reinterpret_cast<const char*>(rec), len),
                                           CPackFile::CFileInfo(archivePath, static_cast<uint32_t>(offset), size));
        }
        done += n;
    }
    return false;
}

}  // namespace

void CPackFile::CFileInfo::save(CSerializer& s) const {
    s.put(container);
    s.put(static_cast<int32_t>(offset));
    s.put(static_cast<int32_t>(size));
}

void CPackFile::CFileInfo::load(CSerializer& s) {
    int32_t o = static_cast<int32_t>(offset), n = static_cast<int32_t>(size);
    s.get(container);
    s.get(o);
    s.get(n);
    offset = static_cast<uint32_t>(o);
    size = static_cast<uint32_t>(n);
}

const CPackFile::KEY& CPackFile::DefaultArchiveTable() {
    static const KEY table = DEFAULT_TABLE;
    return table;
}

const CPackFile::KEY& CPackFile::ArchiveTable() { return CurrentTable(); }

void CPackFile::SetArchiveTable(const KEY& table) { CurrentTable() = table; }

bool CPackFile::ParseArchiveTable(const std::string& hex, KEY& out) {
    if (hex.size() != 2 * out.size()) return true;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    KEY parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return true;
        parsed[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    out = parsed;
    return false;
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::ReadIndex(CFile& file, const std::string& archivePath) {
    const int64_t signedSize = file.size();
    if (signedSize < 7) return nullptr;
    const uint64_t fileSize = static_cast<uint64_t>(signedSize);

    uint8_t magic[3];
    if (ReadAt(file, 0, magic, 3)) return nullptr;
    uint64_t start = 0;
    if (magic[0] == 'M') {
        // An archive appended to an executable: its start is in the stub header or in the last word.
        if (magic[1] != 'Z') return nullptr;
        uint8_t word[4];
        if (ReadAt(file, 28, word, 4)) return nullptr;
        start = U32(word);
        if (start == 0) {
            if (ReadAt(file, fileSize - 4, word, 4)) return nullptr;
            start = U32(word);
        }
        if (start > fileSize - 7 || ReadAt(file, start, magic, 3)) return nullptr;
    }
    if (magic[0] != 'p' || magic[1] != 'f' || magic[2] < '0' || magic[2] > '9') return nullptr;
    const int version = magic[2] - '0';
    uint8_t word[4];
    if (ReadAt(file, start + 3, word, 4)) return nullptr;
    const uint32_t field = U32(word);
    const uint64_t blockAt = start + 7;

    auto index = std::make_shared<CPackFileInfo>();
    index->path = archivePath;
    if (version == 0) {
        if (ReadVersion0(file, blockAt, field, start, fileSize, archivePath, *index)) return nullptr;
        return index;
    }

    // A block larger than the file is damaged; what the file has of it is read, and the
    // serialiser's own bounds turn the rest into missing entries.
    const uint64_t blockSize = std::min<uint64_t>(field, fileSize - blockAt);
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    if (ReadAt(file, blockAt, block.data(), block.size())) return nullptr;
    if (IndexScrambled(version)) {
        const KEY& table = ArchiveTable();
        for (size_t i = 0; i < block.size(); ++i) block[i] ^= table[i % table.size()];
    }
    if (DataScrambled(version)) {
        unsigned len = 0;
        if (!EVP_Digest(block.data(), block.size(), index->key.data(), &len, EVP_sha1(), nullptr) ||
            len != index->key.size())
            return nullptr;
        index->scrambled = true;
    }

    CSerializer reader(CMemory(std::move(block)),
                       version <= 5 ? CSerializer::MODE_INLINE_TABLE : CSerializer::MODE_END_TABLE);
    // A map is stored as its count and then key, value, key, value..., the same bytes as a list of
    // pairs: reading it as a list lets the hash map be sized once and filled in stored order.
    auto add = [&](std::string&& name, uint32_t offset, uint32_t size) {
        if (uint64_t{offset} + size > fileSize) return;  // points outside the file
        index->entries.insert_or_assign(std::move(name), CFileInfo(archivePath, offset, size));
    };
    if (version == 1) {
        std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> pairs;
        reader.get(pairs);
        index->entries.reserve(pairs.size());
        for (auto& [name, pair] : pairs)
            add(std::move(name), static_cast<uint32_t>(pair.first), static_cast<uint32_t>(pair.second));
        return index;
    }
    // The stored container path means nothing here: the bytes are in this archive.
    std::vector<std::pair<std::string, CFileInfo>> infos;
    reader.get(infos);
    index->entries.reserve(infos.size());
    for (auto& [name, info] : infos) add(std::move(name), info.offset, info.size);
    return index;
}

std::shared_ptr<const CPackFile::CPackFileInfo> CPackFile::LoadedIndex(const std::string& archivePath) {
    TCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.archives.find(archivePath);
    return it == cache.archives.end() ? nullptr : it->second;
}

void CPackFile::ClearLoadedArchives() {
    TCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.archives.clear();
}

std::shared_ptr<const CPackFile::CPackFileInfo> CPackFile::loadIndex(const std::string& archivePath, bool asPatch) {
    if (auto cached = LoadedIndex(archivePath)) return cached;
    std::shared_ptr<CPackFileInfo> index;
    {
        CFile file;
        if (file.open(archivePath)) return nullptr;
        index = ReadIndex(file, archivePath);
    }
    if (!index) return nullptr;

    if (!asPatch) {
        // Every number is tried: a gap in the numbering does not end the scan.
        char suffix[16];
        for (int k = 0; k < PATCH_COUNT; ++k) {
            std::snprintf(suffix, sizeof suffix, ".%03d", k);
            auto patch = loadIndex(archivePath + suffix, true);
            if (!patch) continue;
            for (const auto& [name, info] : patch->entries) {
                index->entries.insert_or_assign(name, info);
                // A patch that was first loaded as an archive of its own may carry patches too.
                auto owner = patch->patchOf.find(name);
                index->patchOf.insert_or_assign(name, owner != patch->patchOf.end() ? owner->second : patch);
            }
        }
    }

    TCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // When another thread loaded the same archive meanwhile, everyone shares the first copy.
    return cache.archives.emplace(archivePath, std::move(index)).first->second;
}

bool CPackFile::list(const std::string& archivePath, std::vector<std::string>& out) {
    auto index = loadIndex(archivePath);
    if (!index) return true;
    out.clear();
    out.reserve(index->entries.size());
    for (const auto& [name, info] : index->entries) out.push_back(name);
    std::sort(out.begin(), out.end());
    return false;
}

}  // namespace solvane
