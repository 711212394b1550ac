// Read-only files: the interface every loader reads game data through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace solvane {

class CFile {
public:
    enum ORIGIN { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

    CFile() = default;
    virtual ~CFile() = default;

    // With copy true the new object shares this one's open stream, path and entry.
    virtual std::shared_ptr<CFile> clone(bool copy) const;
    // Opens an engine path (`\` separators) on disk; true on failure. Closes any open file first.
    [[nodiscard]] virtual bool open(const std::string& path);
    virtual size_t read(void* buffer, size_t n);
    // Moves the position; false (0) when the move is refused and the position is unchanged.
    virtual bool seek(int64_t offset, int origin);
    virtual int64_t tell() const;
    virtual int64_t size() const;
    virtual void close();
    virtual const std::string& path() const { return m_path; }

    bool isOpen() const { return m_stream != nullptr; }

protected:
    // Opens a native path; shared so that clones share ownership of the stream.
    [[nodiscard]] bool openNative(const std::string& nativePath);

    std::shared_ptr<FILE> m_stream;
    std::string m_path;
};

class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual std::shared_ptr<CFile> create() const;
};

}  // namespace solvane
