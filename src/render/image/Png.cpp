// PNG decoding and writing through libpng. libpng reports errors by longjmp, so every call into it
// runs inside a small function whose frame holds only plain data, and no C++ exception ever
// crosses libpng's C code.
#include "render/image/Png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "file/File.h"
#include "render/image/DecodeBudget.h"

namespace solvane {

namespace {

constexpr uint8_t SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Enough for any text or colour profile a game ships; a forged chunk length cannot make libpng
// allocate more, nor can a compressed text chunk inflate beyond it.
constexpr png_alloc_size_t CHUNK_MALLOC_MAX = png_alloc_size_t{8} << 20;
constexpr png_uint_32 CHUNK_CACHE_MAX = 256;
// Deflate's best case is a 258-byte match coded in two bits, so no stream expands more than this.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

// Where the bytes come from: an open file, or a block of memory when file is null.
struct TPngSource {
    CFile* file;
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// The state of one decode, plain data only: a libpng error longjmps across the frames that use it.
struct TReadJob {
    png_structp png;
    png_infop info;
    TPngSource source;
    png_uint_32 width;
    png_uint_32 height;
    int pixelBits;
    // The fewest bytes the image data must inflate to for the size the header declares.
    uint64_t leastRawBytes;
};

struct TWriteJob {
    png_structp png;
    png_infop info;
    std::vector<uint8_t>* out;
    png_uint_32 width;
    png_uint_32 height;
    int pixelBits;
    png_bytepp rows;
    png_textp texts;
    int textCount;
};

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

size_t ReadFully(CFile& file, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const size_t r = file.read(out + got, n - got);
        if (r == 0) break;
        got += r;
    }
    return got;
}

void ReadData(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<TPngSource*>(png_get_io_ptr(png));
    size_t got = 0;
    if (src->file) {
        bool thrown = false;
        try {
            got = ReadFully(*src->file, out, n);
        } catch (...) {
            thrown = true;
        }
        if (thrown) got = 0;
    } else {
        got = n <= src->size - src->pos ? n : src->size - src->pos;
        std::memcpy(out, src->data + src->pos, got);
        src->pos += got;
    }
    if (got != n) png_error(png, "truncated");
}

bool HasSignature(const uint8_t* head) {
    return std::memcmp(head, SIGNATURE, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0;
}

// Reads the header and chooses the transformations; true on failure.
bool ReadHeader(TReadJob* job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!job->png) return true;
    job->info = png_create_info_struct(job->png);
    if (!job->info) return true;
    if (setjmp(png_jmpbuf(job->png))) return true;

#ifdef SOLVANE_FUZZ_BUILD
    // Mutated inputs would almost never get past a checksum to the fields behind it.
    png_set_crc_action(job->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_set_user_limits(job->png, ISurface::MAX_SIDE, ISurface::MAX_SIDE);
    png_set_chunk_cache_max(job->png, CHUNK_CACHE_MAX);
    png_set_chunk_malloc_max(job->png, CHUNK_MALLOC_MAX);
    png_set_read_fn(job->png, &job->source, ReadData);
    png_read_info(job->png, job->info);

    const int depth = png_get_bit_depth(job->png, job->info);
    {
        // Stored rows: a filter byte and the packed samples each; the seven reduced images of an
        // interlaced image are counted by their samples only.
        const uint64_t w = png_get_image_width(job->png, job->info);
        const uint64_t h = png_get_image_height(job->png, job->info);
        const uint64_t bits = uint64_t(depth) * png_get_channels(job->png, job->info);
        job->leastRawBytes = png_get_interlace_type(job->png, job->info) == PNG_INTERLACE_NONE
                                 ? h * (1 + (w * bits + 7) / 8)
                                 : (w * h * bits + 7) / 8;
    }
    // A transparency chunk names one grey value, one colour or per-entry palette alphas; it becomes
    // an alpha channel so that such pixels are drawn transparent. libpng compares the key with the
    // samples before they are reduced to 8 bits, so a 16-bit key matches exactly.
    const bool transparency = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
    // Colour samples: a transparency chunk becomes alpha, otherwise the pixels are opaque.
    const auto colourWithOptionalAlpha = [&] {
        if (transparency) {
            png_set_tRNS_to_alpha(job->png);
            job->pixelBits = ISurface::BITS_32_ALPHA;
        } else {
            png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
            job->pixelBits = ISurface::BITS_32;
        }
    };
    switch (png_get_color_type(job->png, job->info)) {
        case PNG_COLOR_TYPE_GRAY:
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
            if (transparency) {
                png_set_tRNS_to_alpha(job->png);
                png_set_gray_to_rgb(job->png);
                job->pixelBits = ISurface::BITS_32_ALPHA;
            } else {
                job->pixelBits = ISurface::BITS_8;
            }
            break;
        case PNG_COLOR_TYPE_RGB:
            if (depth != 8 && depth != 16) return true;
            colourWithOptionalAlpha();
            break;
        case PNG_COLOR_TYPE_PALETTE:
            png_set_palette_to_rgb(job->png);
            colourWithOptionalAlpha();
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            png_set_gray_to_rgb(job->png);
            job->pixelBits = ISurface::BITS_32_ALPHA;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            if (depth != 8 && depth != 16) return true;
            job->pixelBits = ISurface::BITS_32_ALPHA;
            break;
        default:
            return true;
    }
    // 16-bit samples keep their high byte (0xFFFF is 0xFF, 0x80FF is 0x80).
    if (depth == 16) png_set_strip_16(job->png);
    png_set_bgr(job->png);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);

    job->width = png_get_image_width(job->png, job->info);
    job->height = png_get_image_height(job->png, job->info);
    // The rows go straight into surface rows: libpng must produce exactly one surface row each.
    const size_t bpp = size_t(ISurface::BytesPerPixel(job->pixelBits));
    if (png_get_channels(job->png, job->info) != bpp || png_get_bit_depth(job->png, job->info) != 8 ||
        png_get_rowbytes(job->png, job->info) != size_t(job->width) * bpp)
        return true;
    return false;
}

bool ReadRows(TReadJob* job, png_bytepp rows) {
    if (setjmp(png_jmpbuf(job->png))) return true;
    png_read_image(job->png, rows);
    png_read_end(job->png, job->info);
    return false;
}

void WriteData(png_structp png, png_bytep data, size_t n) {
    auto* job = static_cast<TWriteJob*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        job->out->insert(job->out->end(), data, data + n);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}

void FlushData(png_structp) {}

bool WriteImage(TWriteJob* job) {
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!job->png) return true;
    job->info = png_create_info_struct(job->png);
    if (!job->info) return true;
    if (setjmp(png_jmpbuf(job->png))) return true;

    int colourType = PNG_COLOR_TYPE_GRAY;
    if (job->pixelBits == ISurface::BITS_32) colourType = PNG_COLOR_TYPE_RGB;
    if (job->pixelBits == ISurface::BITS_32_ALPHA) colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_write_fn(job->png, job, WriteData, FlushData);
    png_set_IHDR(job->png, job->info, job->width, job->height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(job->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (job->textCount > 0) png_set_text(job->png, job->info, job->texts, job->textCount);
    png_write_info(job->png, job->info);
    // The transformations need the header written first; the fourth byte of BITS_32 is dropped.
    if (job->pixelBits == ISurface::BITS_32) png_set_filler(job->png, 0, PNG_FILLER_AFTER);
    if (colourType != PNG_COLOR_TYPE_GRAY) png_set_bgr(job->png);
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return false;
}

// libpng allocates a text chunk's declared length before it reads the chunk, so a few forged
// bytes could ask for gigabytes. Every chunk header is walked first: one that claims more bytes
// than the data still holds refuses the file. Running out of data is left to libpng to report.
// The walk also adds up the image data chunks, which bound how many pixels the file can fill.
bool ChunkLengthsFit(CFile* file, const uint8_t* data, size_t size, uint64_t& imageDataBytes) {
    imageDataBytes = 0;
    uint64_t total = size;
    if (file) {
        const int64_t fileSize = file->size();
        if (fileSize < 0) return false;
        total = static_cast<uint64_t>(fileSize);
    }
    uint64_t at = 8;  // after the signature
    while (at + 8 <= total) {
        uint8_t header[8];
        if (file) {
            if (!file->seek(static_cast<int64_t>(at), CFile::SEEK_FROM_START) ||
                ReadFully(*file, header, sizeof header) != sizeof header)
                break;
        } else {
            std::memcpy(header, data + at, sizeof header);
        }
        const uint64_t length =
            uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 | header[3];
        if (length > 0x7FFFFFFFu || at + 12 + length > total) return false;
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        if (std::memcmp(header + 4, "IDAT", 4) == 0) imageDataBytes += length;
        at += 12 + length;
    }
    return !file || file->seek(0, CFile::SEEK_FROM_START);
}

}  // namespace

void CPng::Extensions(std::vector<std::string>& out) const {
    out = {"png", "PNG"};
}

bool CPng::Load(ISurface& surface, CFile& file) {
    m_texts.clear();
    uint8_t head[16];
    if (!file.seek(0, CFile::SEEK_FROM_START) || ReadFully(file, head, sizeof head) != sizeof head ||
        !HasSignature(head) || !file.seek(0, CFile::SEEK_FROM_START))
        return true;
    if (!m_readWholeFile) return Decode(surface, &file, nullptr, 0);

    const int64_t size = file.size();
    if (size < 16 || size > MAX_FILE_BYTES) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (ReadFully(file, bytes.data(), bytes.size()) != bytes.size()) return true;
    return LoadFromMemory(surface, bytes.data(), bytes.size());
}

bool CPng::LoadFromMemory(ISurface& surface, const uint8_t* data, size_t size) {
    m_texts.clear();
    if (!data || size < 16 || !HasSignature(data)) return true;
    return Decode(surface, nullptr, data, size);
}

bool CPng::Decode(ISurface& surface, CFile* file, const uint8_t* data, size_t size) {
    uint64_t imageDataBytes = 0;
    if (!ChunkLengthsFit(file, data, size, imageDataBytes)) return true;
    TReadJob job{};
    job.source = TPngSource{file, data, size, 0};
    CDecodeBudget::CTicket ticket;
    bool failed = ReadHeader(&job);
    // Before any pixel memory: the size must be one a surface can have, one the image data can
    // really fill (a forged header over a few bytes of data is refused here), and fit the budget.
    size_t bytes = 0;
    if (!failed)
        failed = !ISurface::CheckedByteSize(static_cast<int>(job.width), static_cast<int>(job.height),
                                            job.pixelBits, bytes) ||
                 job.leastRawBytes > imageDataBytes * MAX_INFLATE_RATIO || ticket.Add(bytes);
    // libpng writes every byte of every row, so the memory need not be cleared first.
    if (!failed)
        failed = surface.CreateForOverwrite(static_cast<int>(job.width), static_cast<int>(job.height),
                                            job.pixelBits, 0);
    if (!failed) {
        surface.Lock();
        std::vector<png_bytep> rows(job.height);
        for (png_uint_32 y = 0; y < job.height && !failed; ++y) {
            rows[y] = surface.GetLine(static_cast<int>(y));
            failed = rows[y] == nullptr;
        }
        if (!failed) failed = ReadRows(&job, rows.data());
        surface.Unlock();
    }
    if (!failed) {
        png_textp texts = nullptr;
        int count = 0;
        png_get_text(job.png, job.info, &texts, &count);
        for (int i = 0; i < count; ++i) {
            const png_text& t = texts[i];
            if (!t.key) continue;
            const size_t length =
                t.compression == PNG_ITXT_COMPRESSION_NONE || t.compression == PNG_ITXT_COMPRESSION_zTXt
                    ? t.itxt_length
                    : t.text_length;
            m_texts[t.key] = t.text ? std::string(t.text, length) : std::string();
        }
    }
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return failed;
}

bool CPng::WriteToMemory(ISurface& surface, std::vector<uint8_t>& out, const TextMap& texts) {
    out.clear();
    const int pixelBits = surface.GetPixelBits();
    const int width = surface.GetWidth();
    const int height = surface.GetHeight();
    const int bpp = ISurface::BytesPerPixel(pixelBits);
    if (bpp == 0 || width < 1 || height < 1 || surface.GetPitch() < width * bpp) return true;

    std::vector<png_text> chunks;
    chunks.reserve(texts.size());
    for (const auto& [key, text] : texts) {
        // A keyword is 1 to 79 bytes; libpng would refuse the whole image for a bad one.
        if (key.empty() || key.size() > 79) return true;
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(key.c_str());
        t.text = const_cast<char*>(text.c_str());
        t.text_length = text.size();
        chunks.push_back(t);
    }

    surface.Lock();
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    bool failed = false;
    for (int y = 0; y < height && !failed; ++y) {
        rows[size_t(y)] = surface.GetLine(y);
        failed = rows[size_t(y)] == nullptr;
    }
    TWriteJob job{};
    if (!failed) {
        job.out = &out;
        job.width = static_cast<png_uint_32>(width);
        job.height = static_cast<png_uint_32>(height);
        job.pixelBits = pixelBits;
        job.rows = rows.data();
        job.texts = chunks.data();
        job.textCount = static_cast<int>(chunks.size());
        failed = WriteImage(&job);
    }
    surface.Unlock();
    png_destroy_write_struct(&job.png, &job.info);
    if (failed) out.clear();
    return failed;
}

bool CPng::Write(ISurface& surface, const std::string& nativePath, const TextMap& texts) {
    std::vector<uint8_t> bytes;
    if (nativePath.empty() || WriteToMemory(surface, bytes, texts)) return true;

    // The old file stays whole until the new one is complete on disk.
    std::string temp = nativePath + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return true;
    fchmod(fd, 0644);
    bool failed = false;
    for (size_t done = 0; done < bytes.size() && !failed;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else
            failed = !(n < 0 && errno == EINTR);
    }
    if (!failed) failed = fsync(fd) != 0;
    if (::close(fd) != 0) failed = true;
    if (!failed) failed = std::rename(temp.c_str(), nativePath.c_str()) != 0;
    if (failed) ::unlink(temp.c_str());
    return failed;
}

bool CPng::Write(ISurface& surface, const std::string& nativePath) {
    return Write(surface, nativePath, TextMap());
}

}  // namespace solvane
