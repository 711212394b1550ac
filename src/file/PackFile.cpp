// Reading one entry of a pack archive (or a whole loose file) as if it were a file of its own:
// positions are relative to the entry, and no read or seek ever reaches a neighbouring entry.
#include "file/PackFile.h"

#include <algorithm>
#include <cstring>

namespace solvane {

void CPackFile::copyStateTo(CPackFile& f) const {
    f.m_stream = m_stream;
    f.m_path = m_path;
    f.m_info = m_info;
    f.m_index = m_index;
    f.m_raw = m_raw;
    f.m_size = m_size;
}

std::shared_ptr<CFile> CPackFile::clone(bool copy) const {
    auto f = std::make_shared<CPackFile>();
    if (copy) copyStateTo(*f);
    return f;
}

bool CPackFile::open(const std::string& path) {
    if (CFile::open(path)) return true;
    m_size = CFile::size();
    if (m_size < 0) {
        close();
        return true;
    }
    // The 32-bit entry field only informs; reads are bounded by m_size.
    m_info = CFileInfo(path, 0, static_cast<uint32_t>(std::min<int64_t>(m_size, UINT32_MAX)));
    return false;
}

bool CPackFile::openEntry(const std::string& path, const CFileInfo& info,
                          std::shared_ptr<const CPackFileInfo> index) {
    if (CFile::open(info.container)) return true;
    if (!CFile::seek(info.offset, SEEK_FROM_START)) {
        close();
        return true;
    }
    m_path = path;
    m_info = info;
    m_index = std::move(index);
    m_size = info.size;
    return false;
}

size_t CPackFile::read(void* buffer, size_t n) {
    if (!m_stream || n == 0) return 0;
    const int64_t pos = static_cast<int64_t>(ftello(m_stream.get())) - m_info.offset;
    if (pos < 0 || pos >= m_size) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(m_size - pos)));
    const size_t got = std::fread(buffer, 1, want, m_stream.get());
    if (got > 0 && m_index && m_index->scrambled && !m_raw) {
        Descramble(static_cast<uint8_t*>(buffer), got, static_cast<uint64_t>(pos), m_index->key);
    }
    return got;
}

bool CPackFile::seek(int64_t offset, int origin) {
    if (!m_stream) return false;
    int64_t base = 0;
    switch (origin) {
        case SEEK_FROM_START:
            base = 0;
            break;
        case SEEK_FROM_CURRENT: {
            const int64_t cur = static_cast<int64_t>(ftello(m_stream.get()));
            if (cur < 0) return false;
            base = cur - m_info.offset;
            break;
        }
        case SEEK_FROM_END:
            base = m_size;
            break;
        default:
            return false;
    }
    // Every origin is checked: a seek from the start or the end that leaves the entry would
    // otherwise expose the bytes of a neighbouring entry.
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > m_size) return false;
    return fseeko(m_stream.get(), static_cast<off_t>(m_info.offset + target), SEEK_SET) == 0;
}

int64_t CPackFile::tell() const {
    if (!m_stream) return -1;
    const int64_t cur = static_cast<int64_t>(ftello(m_stream.get()));
    if (cur < 0) return -1;
    const int64_t pos = cur - m_info.offset;
    return pos < 0 || pos > m_size ? -1 : pos;
}

int64_t CPackFile::size() const {
    return m_stream ? m_size : -1;
}

void CPackFile::close() {
    CFile::close();
    m_info = CFileInfo();
    m_index.reset();
    m_size = 0;
}

std::string CPackFile::containerName() const {
    return m_index ? m_info.container : std::string();
}

void CPackFile::Descramble(uint8_t* data, size_t n, uint64_t position, const KEY& key) {
    constexpr size_t PERIOD = std::tuple_size<KEY>::value;
    const size_t phase = static_cast<size_t>(position % PERIOD);
    if (n < 64) {
        for (size_t i = 0; i < n; ++i)
            data[i] ^= key[(phase + i) % PERIOD];
        return;
    }
    // The key repeated over 160 bytes, a multiple of both the key length and the word size, and
    // started at the key byte for `position`; the bulk is then XORed one 8-byte word at a time
    // without any per-byte index arithmetic.
    constexpr size_t BLOCK = 160;
    constexpr size_t WORDS = BLOCK / sizeof(uint64_t);
    uint8_t pattern[BLOCK];
    for (size_t i = 0; i < BLOCK; ++i)
        pattern[i] = key[(phase + i) % PERIOD];
    uint64_t words[WORDS];
    std::memcpy(words, pattern, BLOCK);
    for (; n >= BLOCK; n -= BLOCK, data += BLOCK) {
        for (size_t w = 0; w < WORDS; ++w) {
            uint64_t v;
            std::memcpy(&v, data + w * sizeof(uint64_t), sizeof v);
            v ^= words[w];
            std::memcpy(data + w * sizeof(uint64_t), &v, sizeof v);
        }
    }
    for (size_t i = 0; i < n; ++i)
        data[i] ^= pattern[i];
}

}  // namespace solvane
