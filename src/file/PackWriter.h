// Builds pack archives of every version (0 to 9), optionally behind an executable stub.
// Used by the packing tool and by tests that need archive fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file/PackFile.h"

namespace solvane {

class CPackWriter {
public:
    // Where an archive behind an executable stub says it starts: the word at offset 28 of the stub,
    // or 0 there and the start in the last 4 bytes of the file.
    enum STUB { STUB_NONE, STUB_START_AT_28, STUB_START_AT_END };
    static constexpr uint32_t STUB_SIZE = 64;
    static constexpr size_t MAX_V0_NAME = 259;  // a version 0 name keeps its terminator in 260 bytes

    explicit CPackWriter(int version = 9) : m_version(version) {}

    void setVersion(int version) { m_version = version; }
    int version() const { return m_version; }
    // The table that scrambles the index of versions 3, 5, 7 and 9; by default the process-wide one.
    void setTable(const CPackFile::KEY& table) {
        m_table = table;
        m_hasTable = true;
    }
    void setStub(STUB stub) { m_stub = stub; }

    // Entries are written in the order added; a repeated name is written again (readers keep the
    // last one). Names are stored as given, `\` separated.
    void add(std::string name, std::vector<uint8_t> data);
    void add(std::string name, const std::string& text);
    // An entry whose bytes are read from a file on disk while the archive is written.
    [[nodiscard]] bool addFile(std::string name, const std::string& nativePath);
    size_t count() const { return m_entries.size(); }

    // The whole archive in memory; true on failure (see error()).
    [[nodiscard]] bool build(std::vector<uint8_t>& out);
    // Writes through a temporary file beside the target and renames it; true on failure.
    [[nodiscard]] bool write(const std::string& nativePath);
    const std::string& error() const { return m_error; }

private:
    struct TEntry {
        std::string name;
        std::vector<uint8_t> data;
        std::string file;  // when not empty the bytes come from this file
        uint64_t size = 0;
    };
    // Receives the archive bytes in order; true on failure.
    using SINK = std::function<bool(const uint8_t*, size_t)>;

    [[nodiscard]] bool emit(const SINK& sink);
    [[nodiscard]] bool check();
    std::vector<uint8_t> indexBlock(const std::vector<uint32_t>& offsets) const;
    [[nodiscard]] bool fail(std::string message);

    int m_version = 9;
    STUB m_stub = STUB_NONE;
    CPackFile::KEY m_table{};
    bool m_hasTable = false;
    std::vector<TEntry> m_entries;
    std::string m_error;
};

}  // namespace solvane
