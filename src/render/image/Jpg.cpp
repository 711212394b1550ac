// JPEG decoding through libjpeg(-turbo), rows written straight into surface rows as B, G, R, X.
// libjpeg leaves a failing call by longjmp from our error handler, so the frame that calls into it
// holds only plain data.
#include "render/image/Jpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "file/File.h"
#include "render/image/DecodeBudget.h"

namespace solvane {

namespace {

// What libjpeg may allocate for one image besides our surface: a progressive image keeps all its
// coefficients, so a forged header could otherwise ask for gigabytes.
constexpr long MAX_LIBRARY_MEMORY = 512L << 20;
// Scanlines asked for per call; the library may return fewer.
constexpr int ROWS_PER_CALL = 4;
// The fewest bits of entropy-coded data one 8×8 block can take, in 1/16384 bit. Huffman codes are
// at least one bit long: a sequential scan codes every block's DC difference and at least an
// end-of-block, a progressive image at least the DC difference in its first DC scan (its AC scans
// can cover thousands of blocks with one end-of-band run). The arithmetic coder can code a likely
// decision in as little as 1/32768 bit (its interval shrinks by 1 in 0x8000 between output bits),
// so there two decisions per block bound the count only loosely.
constexpr uint64_t BIT_FRACTION = 16384;
constexpr uint64_t SEQUENTIAL_BLOCK_BITS = 2 * BIT_FRACTION;
constexpr uint64_t PROGRESSIVE_BLOCK_BITS = 1 * BIT_FRACTION;
constexpr uint64_t ARITHMETIC_BLOCK_BITS = 1;
// Bytes the data must hold after the entropy-coded segments: the end-of-image marker, without
// which the library reports data that ends early.
constexpr uint64_t TRAILER_BYTES = 2;

struct TJpegError {
    jpeg_error_mgr mgr;  // first: the library hands its address back to the handlers
    jmp_buf jump;
};

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
    // Warnings are not printed. Data that ends early is an error: the library would pad the image
    // with grey and report success, hiding a truncated file.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnErrorExit(cinfo);
}

void OnOutputMessage(j_common_ptr) {}

// One decode, plain data only: an error longjmps across the frame that uses it.
struct TJpegJob {
    jpeg_decompress_struct cinfo;
    TJpegError error;
    const uint8_t* data;
    size_t size;
    // The alpha pass writes one byte per pixel into the plane; the colour pass writes the surface.
    bool alphaPass;
    std::unique_ptr<uint8_t[]>* alphaBuffer;
    size_t* alphaCapacity;
    ISurface* surface;
    bool locked;
    // What this decode (both passes) holds of the process-wide pixel budget.
    CDecodeBudget::CTicket* ticket;
    // The decoded alpha plane handed to the colour pass, null when there is none.
    const uint8_t* alpha;
    JDIMENSION alphaWidth;
    JDIMENSION alphaHeight;
};

// Whether the data after the frame and scan headers can really describe every block the frame
// declares; a forged size over a few bytes of data (which the library would pad with grey) fails.
bool DataCanFillFrame(const jpeg_decompress_struct& cinfo) {
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += uint64_t(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
    const uint64_t blockBits = cinfo.arith_code         ? ARITHMETIC_BLOCK_BITS
                               : cinfo.progressive_mode ? PROGRESSIVE_BLOCK_BITS
                                                        : SEQUENTIAL_BLOCK_BITS;
    const uint64_t leastBytes = (blocks * blockBits + 8 * BIT_FRACTION - 1) / (8 * BIT_FRACTION);
    return uint64_t(cinfo.src->bytes_in_buffer) >= leastBytes + TRAILER_BYTES;
}

// Makes room for the output once its size is known; true on failure. Runs between library calls.
bool Prepare(TJpegJob* job) {
    const JDIMENSION w = job->cinfo.output_width;
    const JDIMENSION h = job->cinfo.output_height;
    if (w > JDIMENSION(ISurface::MAX_SIDE) || h > JDIMENSION(ISurface::MAX_SIDE)) return true;
    if (!DataCanFillFrame(job->cinfo)) return true;
    if (job->alphaPass) {
        size_t bytes = 0;
        if (!ISurface::CheckedByteSize(int(w), int(h), ISurface::BITS_8, bytes) || job->ticket->Add(bytes))
            return true;
        if (bytes > *job->alphaCapacity) {
            job->alphaBuffer->reset(new (std::nothrow) uint8_t[bytes]);
            *job->alphaCapacity = *job->alphaBuffer ? bytes : 0;
            if (!*job->alphaBuffer) return true;
        }
        job->alphaWidth = w;
        job->alphaHeight = h;
        return false;
    }
    int bits;
    if (job->alpha) {
        // The alpha plane is read at the colour image's coordinates, so the sizes must agree.
        if (job->cinfo.num_components != 3 || w != job->alphaWidth || h != job->alphaHeight) return true;
        bits = ISurface::BITS_32_ALPHA;
    } else if (job->cinfo.num_components == 3) {
        bits = ISurface::BITS_32;
    } else if (job->cinfo.num_components == 1) {
        bits = ISurface::BITS_8;
    } else {
        return true;
    }
    size_t bytes = 0;
    if (!ISurface::CheckedByteSize(int(w), int(h), bits, bytes) || job->ticket->Add(bytes)) return true;
    // Every row is decoded into, all four bytes of a pixel (B, G, R, X or alpha): nothing to clear.
    if (job->surface->CreateForOverwrite(int(w), int(h), bits, 0)) return true;
    job->surface->Lock();
    job->locked = true;
    return false;
}

uint8_t* Row(TJpegJob* job, JDIMENSION y) {
    if (job->alphaPass) return job->alphaBuffer->get() + size_t(y) * job->alphaWidth;
    return job->surface->GetLine(int(y));
}

// Decodes job->data; true on failure. The caller destroys the decompressor.
bool RunDecode(TJpegJob* job) {
    job->cinfo.err = jpeg_std_error(&job->error.mgr);
    job->error.mgr.error_exit = OnErrorExit;
    job->error.mgr.emit_message = OnEmitMessage;
    job->error.mgr.output_message = OnOutputMessage;
    if (setjmp(job->error.jump)) return true;

    jpeg_create_decompress(&job->cinfo);
    job->cinfo.mem->max_memory_to_use = MAX_LIBRARY_MEMORY;
    jpeg_mem_src(&job->cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&job->cinfo, TRUE);
    const int components = job->cinfo.num_components;
    int bytesPerPixel = 4;
    if (job->alphaPass) {
        job->cinfo.out_color_space = JCS_GRAYSCALE;
        bytesPerPixel = 1;
    } else if (components == 3) {
        job->cinfo.out_color_space = JCS_EXT_BGRX;
    } else if (components == 1) {
        job->cinfo.out_color_space = JCS_GRAYSCALE;
        bytesPerPixel = 1;
    } else {
        return true;
    }
    job->cinfo.dct_method = JDCT_IFAST;
    job->cinfo.do_fancy_upsampling = FALSE;
    job->cinfo.quantize_colors = FALSE;
    job->cinfo.dither_mode = JDITHER_NONE;
    jpeg_calc_output_dimensions(&job->cinfo);
    if (Prepare(job)) return true;

    jpeg_start_decompress(&job->cinfo);
    if (job->cinfo.output_components != bytesPerPixel) return true;
    const JDIMENSION width = job->cinfo.output_width;
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        const JDIMENSION first = job->cinfo.output_scanline;
        JDIMENSION count = job->cinfo.output_height - first;
        if (count > ROWS_PER_CALL) count = ROWS_PER_CALL;
        JSAMPROW rows[ROWS_PER_CALL];
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = Row(job, first + i);
            if (!rows[i]) return true;
        }
        const JDIMENSION got = jpeg_read_scanlines(&job->cinfo, rows, count);
        if (got == 0) return true;
        if (job->alpha) {
            for (JDIMENSION i = 0; i < got; ++i) {
                const uint8_t* a = job->alpha + size_t(first + i) * width;
                uint8_t* p = rows[i] + 3;
                for (JDIMENSION x = 0; x < width; ++x, p += 4)
                    *p = a[x];
            }
        }
    }
    jpeg_finish_decompress(&job->cinfo);
    return false;
}

bool DecodeOne(TJpegJob& job) {
    const bool failed = RunDecode(&job);
    jpeg_destroy_decompress(&job.cinfo);
    if (job.locked) job.surface->Unlock();
    return failed;
}

bool IsJpeg(const uint8_t* data, size_t size) {
    return data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

}  // namespace

void CJpg::Extensions(std::vector<std::string>& out) const {
    out = {"jpg", "jpeg", "JPG", "JPEG"};
}

bool CJpg::Load(ISurface& surface, CFile& file) {
    if (!file.seek(0, CFile::SEEK_FROM_START)) return true;
    const int64_t size = file.size();
    if (size < 2 || size > MAX_FILE_BYTES) return true;
    // Other formats tried by content are turned away by their first bytes, not read whole.
    uint8_t start[2];
    size_t first = file.read(start, 2);
    if (first == 1) first += file.read(start + 1, 1);
    if (first != 2 || !IsJpeg(start, 2) || !file.seek(0, CFile::SEEK_FROM_START)) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t n = file.read(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    return Decode(surface, bytes.data(), got);
}

bool CJpg::Decode(ISurface& surface, const uint8_t* colour, size_t colourSize, const uint8_t* alpha,
                  size_t alphaSize) {
    if (!IsJpeg(colour, colourSize)) return true;
    const bool hasAlpha = alpha != nullptr;
    if (hasAlpha && !IsJpeg(alpha, alphaSize)) return true;

    CDecodeBudget::CTicket ticket;
    TJpegJob job{};
    job.alphaBuffer = &m_alpha;
    job.alphaCapacity = &m_alphaCapacity;
    job.surface = &surface;
    job.ticket = &ticket;
    if (hasAlpha) {
        job.alphaPass = true;
        job.data = alpha;
        job.size = alphaSize;
        if (DecodeOne(job)) return true;
        const JDIMENSION w = job.alphaWidth, h = job.alphaHeight;
        job = TJpegJob{};
        job.alphaBuffer = &m_alpha;
        job.alphaCapacity = &m_alphaCapacity;
        job.surface = &surface;
        job.ticket = &ticket;
        job.alpha = m_alpha.get();
        job.alphaWidth = w;
        job.alphaHeight = h;
    }
    job.data = colour;
    job.size = colourSize;
    return DecodeOne(job);
}

}  // namespace solvane
