// The Photoshop reader: big-endian sections, planar channels, raw or PackBits rows. Every length,
// count, row and run is checked against the bytes that are really there before it is used.
#include "render/image/PsdLoader.h"

#include <algorithm>
#include <cstring>

#include "file/File.h"
#include "render/image/DecodeBudget.h"

namespace solvane {

namespace {

constexpr size_t HEADER_SIZE = 26;
// Photoshop's own limit on channels per layer.
constexpr unsigned MAX_LAYER_CHANNELS = 56;
// Where each channel goes in a B, G, R, A pixel: red, green, blue, alpha.
constexpr int CHANNEL_BYTE[4] = {2, 1, 0, 3};

// A bounded big-endian reader over bytes in memory; every read is true on failure.
class CCursor {
public:
    CCursor() = default;
    CCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t remaining() const { return m_size - m_pos; }
    const uint8_t* here() const { return m_data + m_pos; }
    [[nodiscard]] bool skip(uint64_t n) {
        if (n > remaining()) return true;
        m_pos += size_t(n);
        return false;
    }
    [[nodiscard]] bool take(uint64_t n, const uint8_t*& out) {
        out = here();
        return skip(n);
    }
    [[nodiscard]] bool sub(uint64_t n, CCursor& out) {
        const uint8_t* p = nullptr;
        if (take(n, p)) return true;
        out = CCursor(p, size_t(n));
        return false;
    }
    [[nodiscard]] bool u8(uint32_t& v) { return be(1, v); }
    [[nodiscard]] bool u16(uint32_t& v) { return be(2, v); }
    [[nodiscard]] bool u32(uint32_t& v) { return be(4, v); }
    [[nodiscard]] bool i16(int32_t& v) {
        uint32_t u = 0;
        if (be(2, u)) return true;
        v = int32_t(int16_t(uint16_t(u)));
        return false;
    }
    [[nodiscard]] bool i32(int32_t& v) {
        uint32_t u = 0;
        if (be(4, u)) return true;
        v = int32_t(u);
        return false;
    }

private:
    bool be(size_t n, uint32_t& v) {
        if (n > remaining()) return true;
        v = 0;
        for (size_t i = 0; i < n; ++i)
            v = (v << 8) | m_data[m_pos + i];
        m_pos += n;
        return false;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

struct THeader {
    uint32_t channels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The fixed header: only 8-bit RGB with 3 or 4 channels and a size a surface can have.
bool ParseHeader(CCursor& c, THeader& h) {
    const uint8_t* sig = nullptr;
    uint32_t depth = 0, mode = 0;
    if (c.take(4, sig) || std::memcmp(sig, "8BPS", 4) != 0 || c.skip(2 + 6) || c.u16(h.channels) ||
        c.u32(h.height) || c.u32(h.width) || c.u16(depth) || c.u16(mode))
        return true;
    if (h.channels != 3 && h.channels != 4) return true;
    if (depth != 8 || mode != 3) return true;
    return h.width < 1 || h.height < 1 || h.width > uint32_t(ISurface::MAX_SIDE) ||
           h.height > uint32_t(ISurface::MAX_SIDE);
}

size_t ReadFully(CFile& file, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const size_t r = file.read(out + got, n - got);
        if (r == 0) break;
        got += r;
    }
    return got;
}

// The fewest bytes a PackBits row of `width` pixels can take: runs cover at most 129 pixels and
// cost at least 2 bytes.
uint64_t MinPackedRow(uint64_t width) {
    return 2 * ((width + 128) / 129);
}

// One PackBits row into one byte of every pixel of a surface row; true when the row is short or
// a run would leave it.
bool UnpackRow(const uint8_t* src, size_t n, uint8_t* line, uint32_t width, int offset) {
    size_t i = 0;
    uint32_t x = 0;
    uint8_t* p = line + offset;
    while (x < width) {
        if (i >= n) return true;
        const uint32_t header = src[i++];
        if (header < 128) {
            const uint32_t count = header + 1;
            if (count > n - i || count > width - x) return true;
            for (uint32_t k = 0; k < count; ++k, p += 4)
                *p = src[i + k];
            i += count;
            x += count;
        } else {
            const uint32_t count = 257 - header;
            if (i >= n || count > width - x) return true;
            const uint8_t v = src[i++];
            for (uint32_t k = 0; k < count; ++k, p += 4)
                *p = v;
            x += count;
        }
    }
    return false;
}

bool ReadRawPlane(CCursor& c, ISurface& s, uint32_t width, uint32_t height, int offset) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = nullptr;
        uint8_t* line = s.GetLine(int(y));
        if (!line || c.take(width, src)) return true;
        uint8_t* p = line + offset;
        for (uint32_t x = 0; x < width; ++x, p += 4)
            *p = src[x];
    }
    return false;
}

// Rows of one plane whose compressed lengths are in `table` (2 bytes per row).
bool ReadPackedPlane(const uint8_t* table, CCursor& c, ISurface& s, uint32_t width, uint32_t height,
                     int offset) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t length = uint32_t(table[2 * y]) << 8 | table[2 * y + 1];
        const uint8_t* src = nullptr;
        uint8_t* line = s.GetLine(int(y));
        if (!line || c.take(length, src) || UnpackRow(src, length, line, width, offset)) return true;
    }
    return false;
}

// An empty alpha channel means an opaque image; otherwise the white matte may be taken out.
void TreatAlpha(ISurface& s, bool removeMatte) {
    const int width = s.GetWidth(), height = s.GetHeight();
    bool anyAlpha = false;
    for (int y = 0; y < height && !anyAlpha; ++y) {
        const uint8_t* p = s.GetLine(y);
        if (!p) return;
        for (int x = 0; x < width; ++x)
            if (p[4 * x + 3] != 0) {
                anyAlpha = true;
                break;
            }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* p = s.GetLine(y);
        if (!p) return;
        for (int x = 0; x < width; ++x, p += 4) {
            if (!anyAlpha) {
                p[3] = 255;
                continue;
            }
            const int a = p[3];
            if (!removeMatte || a == 0 || a == 255) continue;
            for (int k = 0; k < 3; ++k) {
                const int c = 255 + ((p[k] - 255) * 256) / a;
                p[k] = uint8_t(std::clamp(c, 0, 255));
            }
        }
    }
}

struct TChannel {
    int32_t id = 0;
    uint32_t length = 0;
};

struct TRecord {
    CPsdLoader::TLayer layer;
    int64_t width = 0;
    int64_t height = 0;
    std::vector<TChannel> channels;
};

// One layer record; true on failure (a user mask channel among them).
bool ParseRecord(CCursor& c, TRecord& r) {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    uint32_t count = 0;
    if (c.i32(top) || c.i32(left) || c.i32(bottom) || c.i32(right) || c.u16(count)) return true;
    if (count > MAX_LAYER_CHANNELS) return true;
    r.layer.left = left;
    r.layer.top = top;
    r.width = int64_t(right) - left;
    r.height = int64_t(bottom) - top;
    r.channels.resize(count);
    for (TChannel& ch : r.channels) {
        if (c.i16(ch.id) || c.u32(ch.length)) return true;
        if (ch.id == -2) return true;
    }
    const uint8_t *signature = nullptr, *key = nullptr;
    uint32_t opacity = 0, extraLength = 0;
    if (c.take(4, signature) || c.take(4, key) || c.u8(opacity) || c.skip(3) || c.u32(extraLength))
        return true;
    if (std::memcmp(key, "mul ", 4) == 0)
        r.layer.blendMode = CPsdLoader::LAYER_MULTIPLY;
    else if (std::memcmp(key, "scrn", 4) == 0)
        r.layer.blendMode = CPsdLoader::LAYER_SCREEN;
    else
        r.layer.blendMode = CPsdLoader::LAYER_NORMAL;
    r.layer.opacity = uint8_t(opacity);

    // The extra data holds the mask, the blending ranges, the name and tagged blocks; its length
    // tells where the next record starts whatever those contain.
    CCursor extra;
    uint32_t maskLength = 0, rangesLength = 0, nameLength = 0;
    const uint8_t* name = nullptr;
    if (c.sub(extraLength, extra) || extra.u32(maskLength) || extra.skip(maskLength) ||
        extra.u32(rangesLength) || extra.skip(rangesLength) || extra.u8(nameLength) ||
        extra.take(nameLength, name))
        return true;
    r.layer.name.assign(reinterpret_cast<const char*>(name), nameLength);
    return false;
}

// Reads one layer's channels from the image data that follows the records.
bool ReadLayerPixels(CCursor& c, TRecord& r, const CPsdLoader::SurfaceMaker& make, bool removeMatte,
                     int64_t& pixelBudget, CDecodeBudget::CTicket& ticket) {
    struct TSlice {
        CCursor data;
        uint32_t compression = 0;
        int offset = -1;  // -1: a channel this reader does not use
    };
    std::vector<TSlice> slices(r.channels.size());
    const bool hasPixels = r.width > 0 && r.height > 0;
    const uint64_t w = hasPixels ? uint64_t(r.width) : 0, h = hasPixels ? uint64_t(r.height) : 0;
    for (size_t i = 0; i < r.channels.size(); ++i) {
        TSlice& s = slices[i];
        if (c.sub(r.channels[i].length, s.data) || s.data.u16(s.compression) || s.compression > 1)
            return true;
        const int32_t id = r.channels[i].id;
        if (!hasPixels || id < -1 || id > 2) continue;
        s.offset = id == -1 ? 3 : CHANNEL_BYTE[id];
        // Refuse data too short for the declared size before any surface is made for it.
        const uint64_t least = s.compression == 0 ? w * h : h * (2 + MinPackedRow(w));
        if (s.data.remaining() < least) return true;
    }
    if (!hasPixels) return false;
    if (r.width > ISurface::MAX_SIDE || r.height > ISurface::MAX_SIDE) return true;
    pixelBudget -= r.width * r.height;
    if (pixelBudget < 0) return true;
    const int bits = r.channels.size() == 3 ? ISurface::BITS_32 : ISurface::BITS_32_ALPHA;
    // Every layer read so far stays held until the whole document is read.
    size_t bytes = 0;
    if (!ISurface::CheckedByteSize(int(w), int(h), bits, bytes) || ticket.Add(bytes)) return true;

    SurfacePtr surface = make ? make() : std::make_shared<CSurface>();
    // Zeroed: a layer's channels need not cover every byte of its pixels.
    if (!surface || surface->Create(int(w), int(h), bits, 0)) return true;
    surface->Lock();
    bool failed = false;
    for (TSlice& s : slices) {
        if (s.offset < 0) continue;
        if (s.compression == 0) {
            failed = ReadRawPlane(s.data, *surface, uint32_t(w), uint32_t(h), s.offset);
        } else {
            const uint8_t* table = nullptr;
            failed = s.data.take(2 * h, table) ||
                     ReadPackedPlane(table, s.data, *surface, uint32_t(w), uint32_t(h), s.offset);
        }
        if (failed) break;
    }
    if (!failed && bits == ISurface::BITS_32_ALPHA) TreatAlpha(*surface, removeMatte);
    surface->Unlock();
    r.layer.surface = std::move(surface);
    return failed;
}

bool ReadAll(CFile& file, int64_t limit, std::vector<uint8_t>& out) {
    const int64_t size = file.size();
    if (!file.seek(0, CFile::SEEK_FROM_START) || size < 0 || size > limit) return true;
    out.resize(size_t(size));
    out.resize(ReadFully(file, out.data(), out.size()));
    return false;
}

}  // namespace

void CPsdLoader::Extensions(std::vector<std::string>& out) const {
    out = {"psd", "PSD"};
}

bool CPsdLoader::Load(ISurface& surface, CFile& file) {
    uint8_t head[HEADER_SIZE];
    if (!file.seek(0, CFile::SEEK_FROM_START) || ReadFully(file, head, sizeof head) != sizeof head)
        return true;
    CCursor hc(head, sizeof head);
    THeader h;
    if (ParseHeader(hc, h)) return true;

    // Colour-mode data, image resources, layer and mask information: skipped by their lengths.
    const int64_t size = file.size();
    for (int section = 0; section < 3; ++section) {
        uint8_t len[4];
        if (ReadFully(file, len, 4) != 4) return true;
        const int64_t n = int64_t(len[0]) << 24 | int64_t(len[1]) << 16 | int64_t(len[2]) << 8 | len[3];
        const int64_t at = file.tell();
        if (at < 0 || n > size - at || !file.seek(n, CFile::SEEK_FROM_CURRENT)) return true;
    }
    uint8_t comp[2];
    if (ReadFully(file, comp, 2) != 2) return true;
    const uint32_t compression = uint32_t(comp[0]) << 8 | comp[1];
    if (compression > 1) return true;

    const int64_t at = file.tell();
    if (at < 0 || at > size) return true;
    const uint64_t remaining = uint64_t(size - at);
    const uint64_t ch = h.channels, w = h.width, rows = uint64_t(h.height) * ch;
    // Data too short for the declared size fails before the surface is made. RLE rows are at most
    // 65535 bytes, so no more than that is ever read.
    const uint64_t least = compression == 0 ? rows * w : rows * (2 + MinPackedRow(w));
    const uint64_t most = compression == 0 ? rows * w : rows * (2 + 65535);
    if (remaining < least) return true;
    const int bits = ch == 3 ? ISurface::BITS_32 : ISurface::BITS_32_ALPHA;
    size_t bytes = 0;
    CDecodeBudget::CTicket ticket;
    if (!ISurface::CheckedByteSize(int(h.width), int(h.height), bits, bytes) || ticket.Add(bytes))
        return true;
    // Four planes write every byte of a pixel; with three, the fourth byte stays zero.
    if (ch == 4 ? surface.CreateForOverwrite(int(h.width), int(h.height), bits, 0)
                : surface.Create(int(h.width), int(h.height), bits, 0))
        return true;

    std::vector<uint8_t> body(size_t(std::min(remaining, most)));
    if (ReadFully(file, body.data(), body.size()) != body.size()) return true;
    CCursor c(body.data(), body.size());
    const uint8_t* table = nullptr;
    if (compression == 1 && c.take(2 * rows, table)) return true;

    surface.Lock();
    bool failed = false;
    for (uint32_t i = 0; i < h.channels && !failed; ++i) {
        if (compression == 0)
            failed = ReadRawPlane(c, surface, h.width, h.height, CHANNEL_BYTE[i]);
        else
            failed = ReadPackedPlane(table + 2 * size_t(i) * h.height, c, surface, h.width, h.height,
                                     CHANNEL_BYTE[i]);
    }
    if (!failed && h.channels == 4) TreatAlpha(surface, m_removeMatte);
    surface.Unlock();
    return failed;
}

bool CPsdLoader::ReadLayers(CFile& file, std::vector<TLayer>& layers, int& width, int& height,
                            const SurfaceMaker& makeSurface) {
    layers.clear();
    width = height = 0;
    std::vector<uint8_t> bytes;
    if (ReadAll(file, MAX_FILE_BYTES, bytes)) return true;
    CCursor c(bytes.data(), bytes.size());
    THeader h;
    uint32_t colourLength = 0, resourcesLength = 0, infoLength = 0, layerLength = 0;
    if (ParseHeader(c, h) || c.u32(colourLength) || c.skip(colourLength) || c.u32(resourcesLength) ||
        c.skip(resourcesLength) || c.u32(infoLength))
        return true;
    CCursor info;
    if (c.sub(infoLength, info)) return true;
    width = int(h.width);
    height = int(h.height);
    // A document without layer information simply has no layers.
    if (infoLength == 0) return false;
    CCursor layerInfo;
    if (info.u32(layerLength) || info.sub(layerLength, layerInfo)) return true;
    if (layerLength == 0) return false;

    int32_t count = 0;
    if (layerInfo.i16(count)) return true;
    // A negative count only says the first alpha channel holds the composite's transparency.
    count = count < 0 ? -count : count;

    std::vector<TRecord> records;
    for (int32_t i = 0; i < count; ++i) {
        TRecord r;
        if (ParseRecord(layerInfo, r)) return true;
        records.push_back(std::move(r));
    }
    int64_t budget = MAX_LAYER_PIXELS;
    CDecodeBudget::CTicket ticket;
    for (TRecord& r : records) {
        if (ReadLayerPixels(layerInfo, r, makeSurface, m_removeMatte, budget, ticket)) return true;
    }
    layers.reserve(records.size());
    for (TRecord& r : records)
        layers.push_back(std::move(r.layer));
    return false;
}

}  // namespace solvane
