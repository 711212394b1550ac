// Rendered font files: the index of each version, the "rft3" description, the record-bounded
// stream and the back-end that decodes one record per glyph. Every offset and size read from a
// file is checked against the file before it is used; a damaged file gives one warning that names
// it, and its glyphs fail one by one instead of taking the text down.
#include "font/RenderedFont.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "base/Ini.h"
#include "render/ImageLoaders.h"

namespace solvane {

namespace {

struct TRange {
    uint32_t start;
    uint32_t end;
};

constexpr TRange kRanges0[] = {
    {0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr TRange kRanges1[] = {
    {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr TRange kRanges3Sjis[] = {{0x0000, 0x0000}, {0x21, 0x7E},     {0xA1, 0xDF},
                                   {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr TRange kRanges3Utf8[] = {{0x0000, 0x0000}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};

// The index position of a code: the counts of the ranges before its own plus its offset in it.
template <size_t N>
bool IndexPosition(const TRange (&ranges)[N], uint32_t code, uint64_t& position) {
    uint64_t before = 0;
    for (const TRange& r : ranges) {
        if (code >= r.start && code <= r.end) {
            position = before + (code - r.start);
            return true;
        }
        before += uint64_t{r.end} - r.start + 1;
    }
    return false;
}

uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::mutex& TablesMutex() {
    static std::mutex m;
    return m;
}

// Whether each "rft3" file's description chose the UTF-8 ranges, by the name the file was asked
// for: the description is parsed for this once per name and run.
std::map<std::string, bool>& Charsets() {
    static std::map<std::string, bool> charsets;
    return charsets;
}

// A damaged file is named once; its other faults would only repeat the news for every glyph.
void Warn(const std::string& file, const std::string& what) {
    static std::set<std::string> warned;
    {
        std::lock_guard<std::mutex> lock(TablesMutex());
        if (!warned.insert(file).second) return;
    }
    std::fprintf(stderr, "solvane: rendered font \"%s\": %s\n", file.c_str(), what.c_str());
}

std::string Hex(uint32_t code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", code);
    return buffer;
}

}  // namespace

// ---- CRenderedFontFile ----

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> factory) : m_factory(std::move(factory)) {}

void CRenderedFontFile::ForgetCharsets() {
    std::lock_guard<std::mutex> lock(TablesMutex());
    Charsets().clear();
}

void CRenderedFontFile::warn(const std::string& what) const {
    Warn(m_openedName, what);
}

bool CRenderedFontFile::readAt(int64_t at, void* buffer, size_t n) {
    if (at < 0 || at > m_fileSize || static_cast<uint64_t>(m_fileSize - at) < n) return true;
    if (!m_stream->seek(at, SEEK_FROM_START)) return true;
    size_t done = 0;
    while (done < n) {
        const size_t got = m_stream->read(static_cast<uint8_t*>(buffer) + done, n - done);
        if (got == 0) return true;
        done += got;
    }
    return false;
}

bool CRenderedFontFile::openStream(const std::string& name) {
    if (m_stream && m_name == name) return false;
    m_stream.reset();
    m_name.clear();
    m_openedName.clear();
    m_version = -1;
    m_colour = false;
    std::shared_ptr<CFile> stream = m_factory ? m_factory->create() : std::make_shared<CFile>();
    if (!stream) return true;
    m_openedName = name;
    if (stream->open(name)) {
        m_openedName = name + ".rft";
        if (stream->open(m_openedName)) {
            m_openedName.clear();
            return true;
        }
    }
    m_stream = std::move(stream);
    m_name = name;
    m_fileSize = m_stream->size();
    uint8_t magic[4];
    int version = -1;
    if (m_fileSize >= 4 && !readAt(0, magic, sizeof magic) && magic[0] == 'r' && magic[1] == 'f' &&
        magic[2] == 't') {
        switch (magic[3]) {
            case '0':
                version = 0;
                break;
            case '1':
                version = 1;
                break;
            case '2':
                version = 1;
                m_colour = true;
                break;
            case '3':
                version = 3;
                break;
            default:
                break;
        }
    }
    if (version < 0) {
        warn("not a rendered font file (no rft0 to rft3 magic)");
        m_stream.reset();
        m_name.clear();
        m_openedName.clear();
        m_colour = false;
        return true;
    }
    m_version = version;
    return false;
}

bool CRenderedFontFile::readEntry(uint64_t position, uint32_t& offset, uint32_t& size) {
    const uint64_t at = 4 + 8 * position;
    uint8_t entry[8];
    if (at + 8 > static_cast<uint64_t>(m_fileSize) || readAt(static_cast<int64_t>(at), entry, sizeof entry)) {
        warn("the index ends before entry " + std::to_string(position));
        return true;
    }
    offset = LittleEndian32(entry);
    size = LittleEndian32(entry + 4);
    if (size > MAX_RECORD_BYTES) {
        warn("record " + std::to_string(position) + " is larger than 16 MiB");
        return true;
    }
    if (uint64_t{offset} + size > static_cast<uint64_t>(m_fileSize)) {
        warn("record " + std::to_string(position) + " lies outside the file");
        return true;
    }
    return false;
}

bool CRenderedFontFile::isUtf8(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(TablesMutex());
        const auto it = Charsets().find(name);
        if (it != Charsets().end()) return it->second;
    }
    bool utf8 = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!readEntry(0, offset, size)) {
        if (size > MAX_METADATA_BYTES) {
            warn("the description is larger than 64 KiB");
        } else {
            std::string text(size, '\0');
            if (!readAt(offset, text.data(), text.size())) {
                CIni ini;
                ini.parse(text);
                utf8 = ini.getString("FONT", "CHARSET") == "UTF-8";
            }
        }
    }
    std::lock_guard<std::mutex> lock(TablesMutex());
    Charsets().emplace(name, utf8);
    return utf8;
}

bool CRenderedFontFile::OpenGlyph(const std::string& name, uint32_t code) {
    m_recordStart = 0;
    m_recordSize = 0;
    m_position = 0;
    m_positioned = false;
    if (openStream(name)) return true;

    uint64_t position = 0;
    bool found = false;
    switch (m_version) {
        case 0:
            found = IndexPosition(kRanges0, code, position);
            break;
        case 1:
            found = IndexPosition(kRanges1, code, position);
            break;
        default:
            found = isUtf8(name) ? IndexPosition(kRanges3Utf8, code, position)
                                 : IndexPosition(kRanges3Sjis, code, position);
            break;
    }
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!found || readEntry(position, offset, size)) return true;
    if (!m_stream->seek(offset, SEEK_FROM_START)) return true;
    m_recordStart = offset;
    m_recordSize = size;
    m_positioned = true;
    return false;
}

std::shared_ptr<CFile> CRenderedFontFile::clone(bool copy) const {
    if (copy) return std::make_shared<CRenderedFontFile>(*this);
    return std::make_shared<CRenderedFontFile>(m_factory);
}

bool CRenderedFontFile::open(const std::string&) {
    return true;
}

size_t CRenderedFontFile::read(void* buffer, size_t n) {
    if (!m_positioned || !m_stream || n == 0) return 0;
    const uint64_t left = static_cast<uint64_t>(m_recordSize - m_position);
    const size_t take = n < left ? n : static_cast<size_t>(left);
    if (take == 0) return 0;
    const size_t got = m_stream->read(buffer, take);
    m_position += static_cast<int64_t>(got);
    return got;
}

bool CRenderedFontFile::seek(int64_t offset, int origin) {
    if (!m_positioned || !m_stream) return false;
    int64_t base = 0;
    if (origin == SEEK_FROM_CURRENT)
        base = m_position;
    else if (origin == SEEK_FROM_END)
        base = m_recordSize;
    else if (origin != SEEK_FROM_START)
        return false;
    // Positions stay inside the record (its end included); base is at most 4 GiB, so no overflow.
    if (offset < -base || offset > m_recordSize - base) return false;
    const int64_t target = base + offset;
    if (!m_stream->seek(m_recordStart + target, SEEK_FROM_START)) return false;
    m_position = target;
    return true;
}

int64_t CRenderedFontFile::tell() const {
    return m_positioned ? m_position : -1;
}

int64_t CRenderedFontFile::size() const {
    return m_positioned ? m_recordSize : -1;
}

void CRenderedFontFile::close() {
    m_stream.reset();
    m_name.clear();
    m_openedName.clear();
    m_fileSize = 0;
    m_recordStart = 0;
    m_recordSize = 0;
    m_position = 0;
    m_positioned = false;
    m_version = -1;
    m_colour = false;
}

// ---- CRenderedFont ----

CRenderedFont::CRenderedFont(std::shared_ptr<CImageLoaders> loaders, std::shared_ptr<CFileFactory> factory)
    : m_loaders(std::move(loaders)), m_factory(factory), m_file(std::move(factory)) {}

bool CRenderedFont::Select(const std::string& face, int, int size, bool, bool, bool) {
    if (size < 1 || size > 255) return true;
    const std::string name = face + "_" + std::to_string(size) + ".rft";
    if (name == m_fileName) return false;

    // The probe has its own stream, so a face that fails leaves the current file open.
    CRenderedFontFile probe(m_factory);
    int strikeoutThickness = 0, strikeoutOffset = 0, underlineThickness = 0, underlineOffset = 0;
    bool colour = false;
    if (!probe.OpenGlyph(name, 0)) {
        CIni ini;
        if (probe.size() <= CRenderedFontFile::MAX_METADATA_BYTES) {
            std::string text(static_cast<size_t>(probe.size()), '\0');
            size_t done = 0;
            while (done < text.size()) {
                const size_t got = probe.read(text.data() + done, text.size() - done);
                if (got == 0) break;
                done += got;
            }
            text.resize(done);
            ini.parse(text);
        }
        strikeoutThickness = ini.getInt("FONT", "STRIKEOUT_SIZE", 0);
        strikeoutOffset = ini.getInt("FONT", "STRIKEOUT_POSITION", 0);
        underlineThickness = ini.getInt("FONT", "UNDERSCORE_SIZE", 0);
        underlineOffset = ini.getInt("FONT", "UNDERSCORE_POSITION", 0);
        colour = ini.getInt("FONT", "COLOR_32", 0) != 0;
    } else if (probe.OpenGlyph(name, 0x41)) {
        return true;
    } else {
        colour = probe.IsColour();
    }
    m_file = probe;
    m_fileName = name;
    m_size = static_cast<uint8_t>(size);
    m_colour = colour;
    m_strikeoutThickness = strikeoutThickness;
    m_strikeoutOffset = strikeoutOffset;
    m_underlineThickness = underlineThickness;
    m_underlineOffset = underlineOffset;
    return false;
}

bool CRenderedFont::emptyGlyph(uint32_t code, TGlyph& glyph) const {
    int advance;
    if (code == 0x20)
        advance = (m_size + 1) / 2;
    else if ((code == 0x8140 && m_encoding == MULTIBYTE::SHIFT_JIS) || code == 0x3000)
        advance = m_size;
    else
        return true;
    // No pixels, but a box as wide as the pen moves, so the space keeps its place in the line.
    glyph = TGlyph{};
    glyph.advance = advance;
    glyph.cellHeight = m_size;
    glyph.width = advance;
    glyph.height = m_size;
    return false;
}

bool CRenderedFont::GetGlyph(uint32_t code, TGlyph& glyph) {
    glyph = TGlyph{};
    // Code 0 ends a text; in an "rft3" file its record is the description, which is no glyph.
    if (code == 0 || m_fileName.empty() || !m_loaders) return true;
    // An empty record is a code the file has no glyph for, as a code outside its ranges is.
    if (m_file.OpenGlyph(m_fileName, code) || m_file.size() == 0) return emptyGlyph(code, glyph);
    if (m_loaders->LoadFromFile(m_surface, m_file)) {
        Warn(m_file.path(), "the record of code " + Hex(code) + " is not an image");
        return true;
    }
    const int width = m_surface.GetWidth();
    const int height = m_surface.GetHeight();
    uint8_t* pixels = m_surface.GetLine(0);
    if (!pixels) return true;
    const int bits = m_surface.GetPixelBits();
    glyph.advance = glyph.width = width;
    glyph.cellHeight = glyph.height = height;
    // The pixel size comes from the decoded record, not from the font's flag: a grey record is
    // coverage in any font, and a colour record in a font without colour gives its alpha.
    if (bits == ISurface::BITS_8) {
        glyph.bitmap = pixels;
        glyph.bytesPerPixel = 1;
        glyph.pitch = m_surface.GetPitch();
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const bool opaque = bits != ISurface::BITS_32_ALPHA;  // the fourth byte of BITS_32 is no alpha
    if (m_colour) {
        if (opaque)
            for (size_t i = 0; i < count; ++i)
                pixels[4 * i + 3] = 0xFF;
        glyph.bitmap = pixels;
        glyph.bytesPerPixel = 4;
        glyph.pitch = m_surface.GetPitch();
        return false;
    }
    m_coverage.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_coverage[i] = opaque ? 0xFF : pixels[4 * i + 3];
    glyph.bitmap = m_coverage.data();
    glyph.bytesPerPixel = 1;
    glyph.pitch = width;
    return false;
}

}  // namespace solvane
