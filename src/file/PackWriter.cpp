// Pack archive writer: lays out stub, header, index block and entry data, and scrambles the index
// and the data the way each version's reader undoes it.
#include "file/PackWriter.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "file/BinaryStream.h"
#include "file/Serializer.h"

namespace solvane {

namespace {

// Versions 5 and 9 are in both sets, so their index is XORed with the table and their entry data
// with the index digest; 3 and 7 scramble only the index, 4 and 8 only the data, and 0 to 2 and 6
// neither.
bool IndexScrambled(int version) { return version == 3 || version == 5 || version == 7 || version == 9; }
bool DataScrambled(int version) { return version == 4 || version == 5 || version == 8 || version == 9; }

// Stores v little-endian in the four bytes from at, so 0x01020304 becomes 04 03 02 01; the caller
// must have sized out to hold at + 4 bytes.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void CPackWriter::add(std::string name, std::vector<uint8_t> data) {
    TEntry e;
    e.name = std::move(name);
    // The size is taken before data is moved into the entry, because the moved-from vector no
    // longer gives the entry's length.
    e.size = data.size();
    e.data = std::move(data);
    m_entries.push_back(std::move(e));
}

void CPackWriter::add(std::string name, const std::string& text) {
    add(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

// Only the path and the size at this moment are stored; emit later reads exactly that many bytes
// and fails if the file then holds fewer. Returns false on success, true through fail otherwise.
bool CPackWriter::addFile(std::string name, const std::string& nativePath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(nativePath, ec)) return fail("not a regular file: " + nativePath);
    const uintmax_t size = std::filesystem::file_size(nativePath, ec);
    if (ec) return fail("cannot read the size of " + nativePath + ": " + ec.message());
    TEntry e;
    e.name = std::move(name);
    e.file = nativePath;
    e.size = size;
    m_entries.push_back(std::move(e));
    return false;
}

// Returns true so a caller can record the message and stop with a single return fail(...), which
// keeps the true-on-failure convention; only the latest message is kept.
bool CPackWriter::fail(std::string message) {
    m_error = std::move(message);
    return true;
}

// Bounds follow the layouts: a version 0 record is 268 bytes (260 name, 4 offset, 4 size), so the
// entry limit keeps that block under 4 GiB, and every size must fit a 32-bit size field.
bool CPackWriter::check() {
    if (m_version < 0 || m_version > 9) return fail("archive version must be 0 to 9");
    if (m_entries.size() > UINT32_MAX / 268) return fail("too many entries");
    for (const TEntry& e : m_entries) {
        if (e.name.find('\0') != std::string::npos) return fail("entry name contains a zero byte");
        if (m_version == 0 && e.name.size() > MAX_V0_NAME)
            return fail("entry name longer than 259 bytes (version 0): " + e.name);
        if (e.size > UINT32_MAX) return fail("entry larger than 4 GiB: " + e.name);
    }
    return false;
}

// The index block as the reader sees it after unscrambling; for version 0 the fixed records.
std::vector<uint8_t> CPackWriter::indexBlock(const std::vector<uint32_t>& offsets) const {
    if (m_version == 0) {
        // Version 0 records are zero-filled, so a name of at most 259 bytes is always followed by
        // at least one zero byte before the offset at 260.
        std::vector<uint8_t> out(m_entries.size() * 268, 0);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const size_t at = i * 268;
            std::memcpy(out.data() + at, m_entries[i].name.data(), m_entries[i].name.size());
            PutU32(out, at + 260, offsets[i]);
            PutU32(out, at + 264, static_cast<uint32_t>(m_entries[i].size));
        }
        return out;
    }
    if (m_version <= 5) {
        // The inline-table form: every object is preceded by its own (here empty) field table, and
        // a nested object also by its extent, counted from the byte after the extent.
        CBinaryStream s;
        // The leading 0 is the root's empty field table count, as read by the inline-table reader;
        // everything after it is positional.
        s.writeInt32(0);
        s.writeInt32(static_cast<int32_t>(m_entries.size()));
        for (size_t i = 0; i < m_entries.size(); ++i) {
            s.writeString(m_entries[i].name);
            // Only versions 2 to 5 write this per-entry prefix before offset and size; version 1
            // records are just name, offset and size.
            if (m_version >= 2) {
                s.writeInt32(16);  // field count, empty container path, offset, size
                s.writeInt32(0);
                s.writeString(std::string());
            }
            s.writeUInt32(offsets[i]);
            s.writeUInt32(static_cast<uint32_t>(m_entries[i].size));
        }
        return s.finish().toVector();
    }
    // Versions 6 to 9 use the serialiser's end-table form: the count, then for each entry the name
    // and an unnumbered object, with the frame table appended by finish.
    CSerializer w;
    w.put(static_cast<int32_t>(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        w.put(m_entries[i].name);
        // The stored container path is replaced by the archive's own path on reading.
        w.putObject(0, CPackFile::CFileInfo(std::string(), offsets[i], static_cast<uint32_t>(m_entries[i].size)));
    }
    return w.finish().toVector();
}

bool CPackWriter::emit(const SINK& sink) {
    if (check()) return true;
    const uint64_t stubSize = m_stub == STUB_NONE ? 0 : STUB_SIZE;

    // Offsets are fixed-width, so the block's size does not depend on their values.
    std::vector<uint32_t> offsets(m_entries.size(), 0);
    // This first pass uses zero offsets only to learn the block size, which fixes where entry data
    // begins; the real offsets go into the second call below.
    const uint64_t blockSize = indexBlock(offsets).size();
    if (blockSize > INT32_MAX) return fail("index too large");
    // Version 0 counts offsets from the archive start, later versions from the container's start.
    uint64_t at = (m_version == 0 ? 0 : stubSize) + 7 + blockSize;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Only each entry's start offset must fit 32 bits; the check runs before the entry is
        // placed.
        if (at > UINT32_MAX) return fail("archive larger than 4 GiB");
        offsets[i] = static_cast<uint32_t>(at);
        at += m_entries[i].size;
    }
    std::vector<uint8_t> block = indexBlock(offsets);

    CPackFile::KEY key{};
    const bool scrambleData = DataScrambled(m_version);
    if (scrambleData) {
        unsigned len = 0;
        // The data key is the SHA-1 of the index before it is XORed, so a reader derives it after
        // undoing the index scrambling; a digest whose length differs from the key's size is
        // treated as failure.
        if (!EVP_Digest(block.data(), block.size(), key.data(), &len, EVP_sha1(), nullptr) || len != key.size())
            return fail("SHA-1 failed");
    }
    if (IndexScrambled(m_version)) {
        // A table set on this writer takes precedence over the process-wide one; the XOR repeats
        // the table every table.size() bytes from the block's first byte.
        const CPackFile::KEY& table = m_hasTable ? m_table : CPackFile::ArchiveTable();
        for (size_t i = 0; i < block.size(); ++i) block[i] ^= table[i % table.size()];
    }

    if (stubSize) {
        // The stub is zero apart from the two-byte MZ signature and, for STUB_START_AT_28, its own
        // size at offset 28, which is where the archive begins.
        std::vector<uint8_t> stub(stubSize, 0);
        stub[0] = 'M';
        stub[1] = 'Z';
        if (m_stub == STUB_START_AT_28) PutU32(stub, 28, static_cast<uint32_t>(stubSize));
        if (sink(stub.data(), stub.size())) return fail("write failed");
    }
    // Seven bytes: 'p', 'f', the version digit, then a little-endian word holding the entry count
    // for version 0 and the index block size otherwise; this is the 7 in the offset computation.
    std::vector<uint8_t> header = {'p', 'f', static_cast<uint8_t>('0' + m_version), 0, 0, 0, 0};
    PutU32(header, 3, m_version == 0 ? static_cast<uint32_t>(m_entries.size()) : static_cast<uint32_t>(blockSize));
    if (sink(header.data(), header.size()) || sink(block.data(), block.size())) return fail("write failed");

    std::vector<uint8_t> buffer;
    for (const TEntry& e : m_entries) {
        // Stays null for in-memory entries; the deleter closes an opened file on every return
        // path.
        std::unique_ptr<FILE, int (*)(FILE*)> in(nullptr, &std::fclose);
        if (!e.file.empty()) {
            in.reset(std::fopen(e.file.c_str(), "rb"));
            if (!in) return fail("cannot open " + e.file);
        }
        uint64_t pos = 0;
        while (pos < e.size) {
            // Chunks are at most 64 KiB, so a 150000-byte entry goes out as 65536, 65536 and 18928
            // bytes.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(e.size - pos, 1 << 16));
            const uint8_t* chunk = nullptr;
            if (in) {
                buffer.resize(n);
                // A short read means the file shrank after addFile recorded its size.
                if (std::fread(buffer.data(), 1, n, in.get()) != n) return fail("file changed while packing: " + e.file);
            } else {
                buffer.assign(e.data.begin() + static_cast<ptrdiff_t>(pos),
                              e.data.begin() + static_cast<ptrdiff_t>(pos + n));
            }
            // The key position counts from each entry's first byte, so every entry starts at
            // key[0] regardless of how it is chunked.
            if (scrambleData)
                for (size_t i = 0; i < n; ++i) buffer[i] ^= key[(pos + i) % key.size()];
            chunk = buffer.data();
            if (sink(chunk, n)) return fail("write failed");
            pos += n;
        }
    }
    // For STUB_START_AT_END the stub size goes in the final four bytes, after all entry data.
    if (m_stub == STUB_START_AT_END) {
        std::vector<uint8_t> tail(4, 0);
        PutU32(tail, 0, static_cast<uint32_t>(stubSize));
        if (sink(tail.data(), tail.size())) return fail("write failed");
    }
    return false;
}

bool CPackWriter::build(std::vector<uint8_t>& out) {
    // out is cleared first; on failure it keeps whatever was emitted before the error, since this
    // sink itself never fails.
    out.clear();
    return emit([&out](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return false;
    });
}

bool CPackWriter::write(const std::string& nativePath) {
    // mkstemp replaces the XXXXXX in place and creates the file exclusively; placing it beside the
    // target keeps the later rename within one filesystem.
    std::string temp = nativePath + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail("cannot create a file beside " + nativePath + ": " + std::strerror(errno));
    (void)fchmod(fd, 0644);
    // Once fdopen succeeds, fclose also closes the descriptor, so only this failure branch closes
    // it directly.
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(temp.c_str());
        return fail("cannot write " + temp);
    }
    // An empty write counts as success; a short fwrite makes emit stop through fail.
    bool failed = emit([f](const uint8_t* data, size_t n) { return n && std::fwrite(data, 1, n, f) != n; });
    // Flush and close errors are recorded only when nothing failed earlier, so the first message
    // stays in m_error; fclose still runs in every case.
    if (std::fflush(f) != 0 && !failed) failed = fail("write failed: " + temp);
    if (std::fclose(f) != 0 && !failed) failed = fail("write failed: " + temp);
    // The target is replaced only after a complete, closed write; on any failure the temporary
    // file is removed and the target is not renamed over.
    if (!failed && std::rename(temp.c_str(), nativePath.c_str()) != 0)
        failed = fail("cannot rename " + temp + " to " + nativePath + ": " + std::strerror(errno));
    if (failed) std::remove(temp.c_str());
    return failed;
}

}  // namespace solvane
