// Read-only disk files. The stream is reference-counted so that a clone made with copy = true
// keeps it open even after the object it was cloned from has been closed or destroyed.
#include "file/File.h"

#include <sys/stat.h>

#include "file/DiskPath.h"

namespace solvane {

std::shared_ptr<CFile> CFile::clone(bool copy) const {
    auto f = std::make_shared<CFile>();
    if (copy) {
        f->m_stream = m_stream;
        f->m_path = m_path;
    }
    return f;
}

bool CFile::open(const std::string& path) {
    close();
    const std::string native = DiskPath::Resolve(path);
    if (native.empty() || openNative(native)) return true;
    m_path = path;
    return false;
}

bool CFile::openNative(const std::string& nativePath) {
    FILE* f = std::fopen(nativePath.c_str(), "rb");
    if (!f) return true;
    // The path may have been swapped for a folder since it was resolved.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return true;
    }
    m_stream = std::shared_ptr<FILE>(f, [](FILE* p) { std::fclose(p); });
    return false;
}

size_t CFile::read(void* buffer, size_t n) {
    if (!m_stream || n == 0) return 0;
    return std::fread(buffer, 1, n, m_stream.get());
}

bool CFile::seek(int64_t offset, int origin) {
    if (!m_stream) return false;
    int whence;
    switch (origin) {
        case SEEK_FROM_START:
            whence = SEEK_SET;
            break;
        case SEEK_FROM_CURRENT:
            whence = SEEK_CUR;
            break;
        case SEEK_FROM_END:
            whence = SEEK_END;
            break;
        default:
            return false;
    }
    return fseeko(m_stream.get(), static_cast<off_t>(offset), whence) == 0;
}

int64_t CFile::tell() const {
    if (!m_stream) return -1;
    return static_cast<int64_t>(ftello(m_stream.get()));
}

int64_t CFile::size() const {
    if (!m_stream) return -1;
    struct stat st;
    if (fstat(fileno(m_stream.get()), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

void CFile::close() {
    m_stream.reset();
    m_path.clear();
}

std::shared_ptr<CFile> CFileFactory::create() const {
    return std::make_shared<CFile>();
}

}  // namespace solvane
