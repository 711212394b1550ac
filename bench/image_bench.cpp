// Decoding a 1280×720 RGBA PNG and a 1280×720 JPEG through CPng and CJpg, against libpng and
// libjpeg decoding the same bytes into a plain buffer with the same output format, in one run.
#include <benchmark/benchmark.h>

#include <png.h>
#include "BenchTiming.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <jpeglib.h>

#include "render/image/Jpg.h"
#include "render/image/MemoryFile.h"
#include "render/image/Png.h"

namespace {

using namespace solvane;

// Every decoded buffer and throughput figure uses W*H*4 bytes, so each image is 1280*720*4 =
// 3,686,400 output bytes.
constexpr int W = 1280;
constexpr int H = 720;

// A diagonal gradient with noise, so both compressors see realistic data.
uint8_t Sample(int x, int y, int c, uint32_t& rng) {
    // A linear congruential step with unsigned wraparound; since the caller owns rng, the same
    // seed always gives the same image.
    rng = rng * 1664525u + 1013904223u;
    // The top four bits give 0..15, so noise falls in -8..7.
    const int noise = int(rng >> 28) - 8;
    // Example: x=100, y=0, c=0 gives (100+0)/8 = 12, plus the noise, clamped to 0..255.
    return uint8_t(std::clamp((x * (c + 1) + y * (3 - c)) / 8 + noise, 0, 255));
}

// Built on first call through a function-local static, so the baseline and the CPng benchmark
// decode identical bytes.
const std::vector<uint8_t>& PngBytes() {
    static const std::vector<uint8_t> bytes = [] {
        CSurface s;
        // With no benchmark state to report to, a failure here ends the process.
        if (s.Create(W, H, ISurface::BITS_32_ALPHA, 0)) std::abort();
        uint32_t rng = 1;
        for (int y = 0; y < H; ++y) {
            uint8_t* p = s.GetLine(y);
            // Alpha falls from 255 at x=0 to 255-1279/6 = 42 at the right edge, so the PNG carries
            // varying transparency.
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c)
                    p[4 * x + c] = c == 3 ? uint8_t(255 - x / 6) : Sample(x, y, c, rng);
        }
        std::vector<uint8_t> out;
        CPng png;
        if (png.WriteToMemory(s, out, {})) std::abort();
        return out;
    }();
    return bytes;
}

const std::vector<uint8_t>& JpegBytes() {
    static const std::vector<uint8_t> bytes = [] {
        // The standard error manager's default exit ends the process on error, which is acceptable
        // for one-time setup.
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // The library grows buffer as it writes; its bytes are copied out and the buffer freed
        // below.
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(W * 3);
        // A different seed from the PNG's, and three RGB components, so this image has no alpha.
        uint32_t rng = 7;
        // next_scanline advances with each written row and doubles as the y given to Sample.
        while (c.next_scanline < c.image_height) {
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < 3; ++k)
                    row[size_t(x) * 3 + k] = Sample(x, int(c.next_scanline), k, rng);
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::vector<uint8_t> out(buffer, buffer + size);
        std::free(buffer);
        return out;
    }();
    return bytes;
}

// ---- baselines: the libraries alone ----

struct TPngMemory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Read callback: png_error longjmps back to PngPlain's setjmp, so memcpy never reads past the end;
// comparing against size-pos keeps pos+n from overflowing.
void PngRead(png_structp png, png_bytep out, size_t n) {
    auto* m = static_cast<TPngMemory*>(png_get_io_ptr(png));
    if (n > m->size - m->pos) png_error(png, "short");
    std::memcpy(out, m->data + m->pos, n);
    m->pos += n;
}

// Plain data only in this frame: libpng leaves by longjmp on error.
bool PngPlain(TPngMemory* m, png_bytepp rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Nonzero only after a longjmp from a libpng error: the structs are freed and true reports
    // failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_set_read_fn(png, m, PngRead);
    png_read_info(png, info);
    // Swaps red and blue to give BGRA byte order, matching the BGRX order the JPEG baseline asks
    // for.
    png_set_bgr(png);
    png_read_update_info(png, info);
    // rows must hold H rows of at least W*4 bytes, which TPngBaseline provides for this RGBA
    // image.
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
}

struct TPngBaseline {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(W) * H * 4);
    std::vector<png_bytep> rows = std::vector<png_bytep>(H);
    // Row pointers are set once; pixels is never resized, so they stay valid across runs.
    TPngBaseline() {
        for (int y = 0; y < H; ++y)
            rows[size_t(y)] = pixels.data() + size_t(y) * W * 4;
    }
    bool run() {
        // A fresh cursor at position 0 for each run.
        TPngMemory m{PngBytes().data(), PngBytes().size(), 0};
        return PngPlain(&m, rows.data());
    }
};

// mgr must stay the first member: JpegExit casts c->err back to TJpegError.
struct TJpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces the default exit with a jump back to JpegPlain's setjmp.
[[noreturn]] void JpegExit(j_common_ptr c) {
    std::longjmp(reinterpret_cast<TJpegError*>(c->err)->jump, 1);
}

bool JpegPlain(jpeg_decompress_struct* c, TJpegError* e, uint8_t* pixels) {
    c->err = jpeg_std_error(&e->mgr);
    e->mgr.error_exit = JpegExit;
    if (setjmp(e->jump)) {
        jpeg_destroy_decompress(c);
        return true;
    }
    jpeg_create_decompress(c);
    jpeg_mem_src(c, JpegBytes().data(), JpegBytes().size());
    jpeg_read_header(c, TRUE);
    // A libjpeg-turbo extension writing four bytes per pixel; with the fast DCT and plain
    // upsampling these settings define what x_libjpeg compares with.
    c->out_color_space = JCS_EXT_BGRX;
    c->dct_method = JDCT_IFAST;
    c->do_fancy_upsampling = FALSE;
    jpeg_start_decompress(c);
    while (c->output_scanline < c->output_height) {
        // Row y starts at y*W*4 bytes, so row 1 begins at 5120.
        JSAMPROW row = pixels + size_t(c->output_scanline) * W * 4;
        jpeg_read_scanlines(c, &row, 1);
    }
    jpeg_finish_decompress(c);
    jpeg_destroy_decompress(c);
    return false;
}

struct TJpegBaseline {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(W) * H * 4);
    bool run() {
        // Fresh structs each run, since JpegPlain destroys the decompressor.
        jpeg_decompress_struct c{};
        TJpegError e{};
        return JpegPlain(&c, &e, pixels.data());
    }
};

// Thread CPU time, so that other processes on a busy machine do not change the ratio.
using bench::CpuSeconds;

template <class F>
double BestOf(int runs, F&& work) {
    // A sentinel larger than any run; with zero runs it is returned unchanged.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuSeconds();
        work();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

double PngBaselineSeconds() {
    // Timed once per process, on the first decode benchmark that asks, so the ratio uses a
    // baseline from the same run.
    static const double s = [] {
        TPngBaseline b;
        return BestOf(5, [&] { benchmark::DoNotOptimize(b.run()); });
    }();
    return s;
}

double JpegBaselineSeconds() {
    static const double s = [] {
        TJpegBaseline b;
        return BestOf(5, [&] { benchmark::DoNotOptimize(b.run()); });
    }();
    return s;
}

void BM_ImagePngDecode(benchmark::State& state) {
    const double baseline = PngBaselineSeconds();
    CPng png;
    CSurface s;
    double best = 1e9;
    for (auto _ : state) {
        // The file is built before start, so only Load is timed.
        CMemoryFile file(PngBytes());
        const double start = CpuSeconds();
        const bool failed = png.Load(s, file);
        // The minimum, as BestOf keeps, so x_libpng compares best against best.
        best = std::min(best, CpuSeconds() - start);
        if (failed) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.GetLine(0));
    }
    // Throughput counts decoded output bytes, not compressed input.
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
    // Decode time over libpng alone on the same bytes (aim: at most 1.2).
    state.counters["x_libpng"] = best / baseline;
}
BENCHMARK(BM_ImagePngDecode)->Unit(benchmark::kMillisecond);

void BM_ImagePngBaselineLibpng(benchmark::State& state) {
    TPngBaseline b;
    for (auto _ : state)
        if (b.run()) state.SkipWithError("decode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_ImagePngBaselineLibpng)->Unit(benchmark::kMillisecond);

void BM_ImageJpegDecode(benchmark::State& state) {
    const double baseline = JpegBaselineSeconds();
    CJpg jpg;
    CSurface s;
    double best = 1e9;
    for (auto _ : state) {
        const double start = CpuSeconds();
        const bool failed = jpg.Decode(s, JpegBytes().data(), JpegBytes().size());
        best = std::min(best, CpuSeconds() - start);
        if (failed) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.GetLine(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
    // Decode time over libjpeg alone on the same bytes with the same settings (aim: at most 1.2).
    state.counters["x_libjpeg"] = best / baseline;
}
BENCHMARK(BM_ImageJpegDecode)->Unit(benchmark::kMillisecond);

void BM_ImageJpegBaselineLibjpeg(benchmark::State& state) {
    TJpegBaseline b;
    for (auto _ : state)
        if (b.run()) state.SkipWithError("decode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_ImageJpegBaselineLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
