// Image fixtures built in the tests: PNG bytes chunk by chunk, JPEGs through libjpeg's encoder,
// Photoshop documents with a small big-endian byte writer, and PackBits rows.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace solvane::test {

using Bytes = std::vector<uint8_t>;

// ---- big-endian writer ----

class CByteWriter {
public:
    CByteWriter& u8(uint32_t v) {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    CByteWriter& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    CByteWriter& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    CByteWriter& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    CByteWriter& append(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    CByteWriter& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    Bytes bytes;
};

// ---- PNG ----

struct TPngChunk {
    std::string type;
    Bytes data;
};

inline TPngChunk PngHeader(uint32_t w, uint32_t h, int depth, int colourType, int interlace = 0) {
    CByteWriter b;
    b.u32(w).u32(h).u8(depth).u8(colourType).u8(0).u8(0).u8(interlace);
    return {"IHDR", b.bytes};
}

// Unfiltered rows (each gets filter byte 0), deflated into one IDAT chunk.
inline TPngChunk PngData(const std::vector<Bytes>& rows) {
    Bytes raw;
    for (const Bytes& r : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress(out.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) std::abort();
    out.resize(size);
    return {"IDAT", out};
}

inline TPngChunk PngText(const std::string& key, const std::string& value) {
    CByteWriter b;
    b.text(key).u8(0).text(value);
    return {"tEXt", b.bytes};
}

// Zero bytes deflated at the strongest level: the image data of an honest, flat image that comes
// as close to deflate's best ratio as zlib gets.
inline TPngChunk PngZeros(size_t rawBytes) {
    const Bytes raw(rawBytes, 0);
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) std::abort();
    out.resize(size);
    return {"IDAT", out};
}

inline Bytes PngFile(const std::vector<TPngChunk>& chunks) {
    CByteWriter b;
    b.u8(137).u8(80).u8(78).u8(71).u8(13).u8(10).u8(26).u8(10);
    auto chunk = [&b](const TPngChunk& c) {
        b.u32(uint32_t(c.data.size())).text(c.type).append(c.data);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4);
        // zlib treats a null buffer as a request for the initial value, so skip empty data.
        if (!c.data.empty()) crc = crc32(crc, c.data.data(), uInt(c.data.size()));
        b.u32(uint32_t(crc));
    };
    for (const TPngChunk& c : chunks)
        chunk(c);
    chunk({"IEND", {}});
    return b.bytes;
}

// Samples packed into one row at the given bit depth (most significant bits first; 16 bits big-endian).
inline Bytes PackSamples(const std::vector<int>& samples, int depth) {
    Bytes out;
    if (depth == 16) {
        for (int s : samples) {
            out.push_back(uint8_t(s >> 8));
            out.push_back(uint8_t(s));
        }
        return out;
    }
    if (depth == 8) return Bytes(samples.begin(), samples.end());
    int bits = 0, acc = 0;
    for (int s : samples) {
        acc = (acc << depth) | (s & ((1 << depth) - 1));
        bits += depth;
        if (bits == 8) {
            out.push_back(uint8_t(acc));
            bits = acc = 0;
        }
    }
    if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

// The rows of an image as the file stores them: the image's own rows, or with `interlaced` the
// reduced images of the seven Adam7 passes one after another (empty passes have no rows). Each
// pixel is its samples in file order; rows are packed at `depth`.
inline std::vector<Bytes> PngRows(const std::vector<std::vector<std::vector<int>>>& pixels, int depth,
                                  bool interlaced) {
    std::vector<Bytes> out;
    const int h = int(pixels.size());
    const int w = h > 0 ? int(pixels[0].size()) : 0;
    auto addRow = [&](int y, int x0, int dx) {
        std::vector<int> samples;
        for (int x = x0; x < w; x += dx)
            samples.insert(samples.end(), pixels[size_t(y)][size_t(x)].begin(),
                           pixels[size_t(y)][size_t(x)].end());
        out.push_back(PackSamples(samples, depth));
    };
    if (!interlaced) {
        for (int y = 0; y < h; ++y)
            addRow(y, 0, 1);
        return out;
    }
    static constexpr int X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
        if (X0[p] >= w) continue;
        for (int y = Y0[p]; y < h; y += DY[p])
            addRow(y, X0[p], DX[p]);
    }
    return out;
}

// ---- JPEG ----

// Encodes w×h pixels given as (r, g, b) or grey (first value) per pixel.
inline Bytes EncodeJpeg(int w, int h, int components,
                        const std::function<std::array<uint8_t, 4>(int, int)>& pixel, int quality = 95,
                        J_COLOR_SPACE space = JCS_UNKNOWN) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = space != JCS_UNKNOWN ? space : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    Bytes row(size_t(w) * size_t(components));
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            const auto p = pixel(x, y);
            for (int k = 0; k < components; ++k)
                row[size_t(x) * components + k] = p[size_t(k)];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A header with a forged size: the frame claims w × h, the data is what the small image had.
inline Bytes WithJpegSize(Bytes jpeg, uint32_t w, uint32_t h) {
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(h >> 8);
            jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8);
            jpeg[i + 8] = uint8_t(w);
            return jpeg;
        }
    std::abort();
}

// The smallest JPEG coding: one quantisation table, a DC and an AC table with a single one-bit
// code each (a zero DC difference, the end of block), then `dataBytes` zero bytes of entropy-coded
// data and the end marker. Sequential, every block costs two bits: a flat grey image needs w×h/256
// bytes per component. Progressive, only the first DC scan is given, one bit per block.
inline Bytes TinyJpeg(uint32_t w, uint32_t h, int components, size_t dataBytes, bool progressive = false) {
    CByteWriter b;
    auto segment = [&b](uint8_t marker, const Bytes& body) {
        b.u8(0xFF).u8(marker).u16(uint32_t(body.size() + 2)).append(body);
    };
    b.u8(0xFF).u8(0xD8);
    CByteWriter q;
    q.u8(0);
    for (int i = 0; i < 64; ++i)
        q.u8(1);
    segment(0xDB, q.bytes);
    CByteWriter f;
    f.u8(8).u16(h).u16(w).u8(uint32_t(components));
    for (int c = 1; c <= components; ++c)
        f.u8(uint32_t(c)).u8(0x11).u8(0);
    segment(progressive ? 0xC2 : 0xC0, f.bytes);
    CByteWriter t;
    for (uint32_t tableClass : {0u, 1u}) {
        t.u8(tableClass << 4).u8(1).zeros(15).u8(0);  // one code of one bit, for symbol 0
    }
    segment(0xC4, t.bytes);
    CByteWriter s;
    s.u8(uint32_t(components));
    for (int c = 1; c <= components; ++c)
        s.u8(uint32_t(c)).u8(0);
    s.u8(0).u8(progressive ? 0 : 63).u8(0);
    segment(0xDA, s.bytes);
    b.zeros(dataBytes);
    b.u8(0xFF).u8(0xD9);
    return b.bytes;
}

// ---- Photoshop ----

// PackBits: runs of three or more equal bytes repeat, everything else is copied literally.
inline Bytes PackBits(const uint8_t* row, size_t n) {
    Bytes out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < n && lit < 128) {
            if (i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2])
                break;
            ++lit;
        }
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), row + i, row + i + lit);
        i += lit;
    }
    return out;
}

// A document header with empty colour-mode and resource sections.
inline void PsdHeader(CByteWriter& b, uint32_t channels, uint32_t w, uint32_t h, uint32_t depth = 8,
                      uint32_t mode = 3) {
    b.text("8BPS").u16(1).zeros(6).u16(channels).u32(h).u32(w).u16(depth).u16(mode);
    b.u32(0);  // colour-mode data
    b.u32(0);  // image resources
}

// Planar channel data (each plane w*h bytes) as raw (0) or RLE (1): the compression value, then
// for RLE the row-length table of all planes followed by the rows.
inline Bytes PsdPlanes(const std::vector<Bytes>& planes, uint32_t w, uint32_t h, uint32_t compression,
                       bool withTable = true) {
    CByteWriter b;
    b.u16(compression);
    if (compression == 0) {
        for (const Bytes& p : planes)
            b.append(p);
        return b.bytes;
    }
    std::vector<Bytes> rows;
    for (const Bytes& p : planes)
        for (uint32_t y = 0; y < h; ++y)
            rows.push_back(PackBits(p.data() + size_t(y) * w, w));
    if (withTable)
        for (const Bytes& r : rows)
            b.u16(uint32_t(r.size()));
    for (const Bytes& r : rows)
        b.append(r);
    return b.bytes;
}

inline Bytes PsdComposite(const std::vector<Bytes>& planes, uint32_t w, uint32_t h, uint32_t compression,
                          const Bytes& layerAndMask = {}) {
    CByteWriter b;
    PsdHeader(b, uint32_t(planes.size()), w, h);
    b.u32(uint32_t(layerAndMask.size())).append(layerAndMask);
    b.append(PsdPlanes(planes, w, h, compression));
    return b.bytes;
}

}  // namespace solvane::test
