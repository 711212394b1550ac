// Images whose headers claim more than their data can fill, the process-wide budget of decoded
// pixels, and surfaces created for a decoder to overwrite. Memory is measured by counting every
// allocation of this test program while a call runs.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

#include "file/file_test_support.h"
#include "render/ImageLoaders.h"
#include "render/image/DecodeBudget.h"
#include "render/image/ImageTestSupport.h"
#include "render/image/Jpg.h"
#include "render/image/MemoryFile.h"
#include "render/image/Png.h"
#include "render/image/PsdLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOLVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOLVANE_TEST_ASAN 1
#endif
#endif

#ifdef SOLVANE_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Bytes allocated now and the most since the last reset, over all threads and libraries.
std::atomic<int64_t> g_allocated{0};
std::atomic<int64_t> g_peak{0};

void Allocated(int64_t bytes) {
    const int64_t now = g_allocated.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

#ifdef SOLVANE_TEST_ASAN
// The sanitizer's allocator serves every allocation and reports each to these hooks.
namespace {
void OnMalloc(const volatile void*, size_t size) {
    Allocated(int64_t(size));
}
void OnFree(const volatile void* p) {
    Allocated(-int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
}
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace
#else
// This program's own allocation functions, in front of the C library's: libpng, libjpeg and the
// C++ runtime allocate through them too.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) noexcept {
    void* p = __libc_malloc(n);
    if (p) Allocated(int64_t(malloc_usable_size(p)));
    return p;
}
void* calloc(size_t count, size_t n) noexcept {
    void* p = __libc_calloc(count, n);
    if (p) Allocated(int64_t(malloc_usable_size(p)));
    return p;
}
void* realloc(void* old, size_t n) noexcept {
    const int64_t before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p)
        Allocated(int64_t(malloc_usable_size(p)) - before);
    else if (n == 0)
        Allocated(-before);
    return p;
}
void* memalign(size_t alignment, size_t n) noexcept {
    void* p = __libc_memalign(alignment, n);
    if (p) Allocated(int64_t(malloc_usable_size(p)));
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
    return memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    void* p = memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) noexcept {
    if (p) Allocated(-int64_t(malloc_usable_size(p)));
    __libc_free(p);
}
}
#endif

namespace solvane {
namespace {

using test::Bytes;

// The most bytes held at once while it lives, above what was held when it was made.
class CPeakAllocation {
public:
    CPeakAllocation() : m_base(g_allocated.load()) { g_peak.store(m_base); }
    int64_t Bytes() const { return g_peak.load() - m_base; }

private:
    int64_t m_base;
};

constexpr int64_t MEMORY_CEILING = int64_t{100} << 20;

Bytes RleDocument(uint32_t w, uint32_t h, int channels) {
    std::vector<Bytes> planes(size_t(channels), Bytes(size_t(w) * h, 0x40));
    return test::PsdComposite(planes, w, h, 1);
}

// What a test decodes: bytes through one loader, or by file name through the registry.
using Decoder = std::function<bool(const Bytes&, CSurface&)>;

bool ThroughPng(const Bytes& bytes, CSurface& s) {
    CMemoryFile f(bytes);
    return CPng().Load(s, f);
}
bool ThroughJpg(const Bytes& bytes, CSurface& s) {
    return CJpg().Decode(s, bytes.data(), bytes.size());
}
bool ThroughPsd(const Bytes& bytes, CSurface& s) {
    CMemoryFile f(bytes);
    return CPsdLoader().Load(s, f);
}

// The claims of the report: a 142-byte PNG and a small JPEG saying 16384 × 16384, and their kin.
TEST(DecodeLimitsTest, ForgedSizesAreRefusedWithoutPixelMemory) {
    const uint32_t side = 16384;
    const Bytes firstRow(1 + size_t(side) * 4, 0);
    const Bytes hugePng = test::PngFile({test::PngHeader(side, side, 8, 6), test::PngZeros(firstRow.size())});
    const Bytes smallJpeg = test::EncodeJpeg(64, 64, 3, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 4), uint8_t(y * 4), 90, 0};
    });
    struct {
        const char* name;
        Bytes file;
        Decoder decode;
    } cases[] = {
        {"png, one row of data", hugePng, ThroughPng},
        {"png interlaced", test::PngFile({test::PngHeader(side, side, 8, 6, 1), test::PngZeros(4096)}),
         ThroughPng},
        // One bit per pixel in the file, a byte per pixel in the surface: 32 MB of rows need 32 kB.
        {"png of one-bit grey, data 1 byte short of the ratio",
         test::PngFile({test::PngHeader(side, side, 1, 0), {"IDAT", Bytes(side * (1 + side / 8) / 1032, 0)}}),
         ThroughPng},
        {"jpeg of a small image with a forged frame", test::WithJpegSize(smallJpeg, side, side), ThroughJpg},
        {"jpeg with four bytes of data", test::TinyJpeg(side, side, 3, 4), ThroughJpg},
        {"progressive jpeg with four bytes of data", test::TinyJpeg(side, side, 3, 4, true), ThroughJpg},
        {"photoshop with a few rows of RLE data",
         [&] {
             test::CByteWriter b;
             test::PsdHeader(b, 4, side, side);
             b.u32(0).u16(1).zeros(4096);
             return b.bytes;
         }(),
         ThroughPsd},
    };
    {
        // The measure itself: memory taken and never touched is counted all the same.
        CPeakAllocation peak;
        CSurface s;
        ASSERT_FALSE(s.Create(8192, 8192, ISurface::BITS_32, 0));
        ASSERT_GE(peak.Bytes(), int64_t{256} << 20);
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSurface s;
        CPeakAllocation peak;
        EXPECT_TRUE(c.decode(c.file, s));
        EXPECT_LT(peak.Bytes(), MEMORY_CEILING);
        EXPECT_EQ(CDecodeBudget::Global().InFlight(), 0u);
    }
}

class DecodeLimitsDiskTest : public testing::CFileLayerTest {};

// The registry with files in a game folder: the loader chosen by extension, the content trial
// after it, and the completion of names, all refusing without taking the claimed memory.
TEST_F(DecodeLimitsDiskTest, TheRegistryRefusesForgedFilesByEveryRoute) {
    const Bytes png = test::PngFile({test::PngHeader(16384, 16384, 8, 6), test::PngZeros(65537)});
    const Bytes jpeg = test::TinyJpeg(16384, 16384, 3, 4);
    auto loaders = CImageLoaders::CreateStandard(std::make_shared<CFileFactory>());
    const std::pair<std::string, Bytes> files[] = {
        {"a.png", png}, {"b.jpg", jpeg}, {"c.png", jpeg}, {"d.Png", png}, {"e.jpeg", jpeg}};
    for (const auto& [name, bytes] : files)
        write(name, std::string(bytes.begin(), bytes.end()));
    for (const char* name : {"a.png", "b.jpg", "c.png", "d.Png", "e"}) {
        CSurface s;
        CPeakAllocation peak;
        EXPECT_TRUE(loaders->LoadByName(s, name)) << name;
        EXPECT_LT(peak.Bytes(), MEMORY_CEILING) << name;
    }
}

// At deflate's and the entropy coders' best ratios the data still suffices: honest images whose
// data is as small as it can be load, one byte less does not.
TEST(DecodeLimitsTest, DataAtTheBestRatioStillLoads) {
    // 2048 × 2048 grey: 65536 blocks, two bits each sequential, one bit in a first DC scan.
    struct {
        const char* name;
        Bytes file;
        bool refused;
    } cases[] = {
        {"sequential, every bit there", test::TinyJpeg(2048, 2048, 1, 16384), false},
        {"sequential, a byte short", test::TinyJpeg(2048, 2048, 1, 16383), true},
        {"three components", test::TinyJpeg(1024, 512, 3, 3 * 2048), false},
        {"three components, a byte short", test::TinyJpeg(1024, 512, 3, 3 * 2048 - 1), true},
        {"progressive", test::TinyJpeg(2048, 2048, 1, 8192, true), false},
        {"progressive, a byte short", test::TinyJpeg(2048, 2048, 1, 8191, true), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSurface s;
        const bool failed = ThroughJpg(c.file, s);
        EXPECT_EQ(failed, c.refused);
        if (!failed) {
            EXPECT_EQ(s.GetPixel({0, 0}) & 0xFFFFFF,
                      s.GetPixel({s.GetWidth() - 1, s.GetHeight() - 1}) & 0xFFFFFF);
        }
    }

    // 4096 × 4096 zero rows deflate to about a thousandth of their size.
    const Bytes flat = test::PngFile({test::PngHeader(4096, 4096, 8, 0), test::PngZeros(4096 * 4097)});
    ASSERT_LT(flat.size(), size_t{20000});
    for (bool whole : {false, true}) {
        CPng png(whole);
        CMemoryFile f(flat);
        CSurface s;
        ASSERT_FALSE(png.Load(s, f));
        EXPECT_EQ(s.GetWidth(), 4096);
        EXPECT_EQ(s.GetPixel({4095, 4095}), 0u);
    }

    // A large, honest photograph-like JPEG and document.
    const Bytes photo = test::EncodeJpeg(3000, 2000, 3, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0};
    });
    CSurface s;
    ASSERT_FALSE(ThroughJpg(photo, s));
    EXPECT_EQ(s.GetHeight(), 2000);
    ASSERT_FALSE(ThroughPsd(RleDocument(3000, 2000, 4), s));
    // Alpha 0x40 over colour 0x40: the white matte taken out leaves black.
    EXPECT_EQ(s.GetPixel({2999, 1999}), 0x40000000u);
}

// Holds all of the global budget but `room` bytes while it lives.
class CBudgetRoom {
public:
    explicit CBudgetRoom(uint64_t room) {
        CDecodeBudget& b = CDecodeBudget::Global();
        EXPECT_FALSE(m_held.Add(b.Limit() - b.InFlight() - room));
    }

private:
    CDecodeBudget::CTicket m_held;
};

TEST(DecodeBudgetTest, TakesUpToItsLimitAndTicketsGiveBack) {
    CDecodeBudget budget(100);
    EXPECT_TRUE(budget.Take(101));
    EXPECT_EQ(budget.InFlight(), 0u);
    {
        CDecodeBudget::CTicket a(budget), b(budget);
        EXPECT_FALSE(a.Add(60));
        EXPECT_FALSE(a.Add(30));
        EXPECT_TRUE(b.Add(11));
        EXPECT_FALSE(b.Add(10));
        EXPECT_EQ(budget.InFlight(), 100u);
        // A request near the top of the range must not wrap around the limit.
        EXPECT_TRUE(b.Add(UINT64_MAX - 5));
        a.Release();
        EXPECT_EQ(budget.InFlight(), 10u);
        EXPECT_EQ(a.Held(), 0u);
    }
    EXPECT_EQ(budget.InFlight(), 0u);
}

// Each loader needs exactly its surface's bytes (and a JPEG alpha plane) in flight: with one byte
// less room it refuses, with the room it loads, and the room is whole again afterwards.
TEST(DecodeBudgetTest, EveryLoaderTakesItsPixelsAndGivesThemBack) {
    const Bytes colour = test::EncodeJpeg(40, 30, 3, [](int x, int) {
        return std::array<uint8_t, 4>{uint8_t(x), 2, 3, 0};
    });
    const Bytes grey = test::EncodeJpeg(40, 30, 1, [](int x, int) {
        return std::array<uint8_t, 4>{uint8_t(x), 0, 0, 0};
    });
    const Bytes layered = [] {
        test::CByteWriter b;
        b.text("8BPS").u16(1).zeros(6).u16(3).u32(2).u32(2).u16(8).u16(3).u32(0).u32(0);
        test::CByteWriter layer;
        for (int i = 0; i < 2; ++i) {
            layer.u32(0).u32(0).u32(uint32_t(10 + i)).u32(20);  // 20 × (10 + i)
            layer.u16(3);
            for (int c = 0; c < 3; ++c)
                layer.u16(uint32_t(c)).u32(uint32_t(2 + 20 * (10 + i)));
            layer.text("8BIMnorm").u8(255).zeros(3).u32(12).u32(0).u32(0).u8(3).text("abc");
        }
        test::CByteWriter pixels;
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 3; ++c)
                pixels.u16(0).zeros(size_t(20 * (10 + i)));
        test::CByteWriter info;
        info.u16(2).append(layer.bytes).append(pixels.bytes);
        b.u32(uint32_t(info.bytes.size() + 4)).u32(uint32_t(info.bytes.size())).append(info.bytes);
        b.u16(0).zeros(2 * 2 * 3);
        return b.bytes;
    }();
    struct {
        const char* name;
        std::function<bool()> decode;
        uint64_t need;
    } cases[] = {
        {"png",
         [] {
             CSurface s;
             return ThroughPng(test::PngFile({test::PngHeader(7, 5, 8, 6), test::PngZeros(5 * 29)}), s);
         },
         7 * 5 * 4},
        {"jpeg",
         [&] {
             CSurface s;
             return ThroughJpg(colour, s);
         },
         40 * 30 * 4},
        {"jpeg with alpha",
         [&] {
             CSurface s;
             return CJpg().Decode(s, colour.data(), colour.size(), grey.data(), grey.size());
         },
         40 * 30 * 5},
        {"photoshop",
         [] {
             CSurface s;
             return ThroughPsd(RleDocument(9, 4, 4), s);
         },
         9 * 4 * 4},
        {"photoshop layers",
         [&] {
             CMemoryFile f(layered);
             std::vector<CPsdLoader::TLayer> layers;
             int w = 0, h = 0;
             return CPsdLoader().ReadLayers(f, layers, w, h);
         },
         20 * 10 * 4 + 20 * 11 * 4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CBudgetRoom room(c.need - 1);
            const uint64_t before = CDecodeBudget::Global().InFlight();
            EXPECT_TRUE(c.decode());
            EXPECT_EQ(CDecodeBudget::Global().InFlight(), before);
        }
        {
            CBudgetRoom room(c.need);
            const uint64_t before = CDecodeBudget::Global().InFlight();
            EXPECT_FALSE(c.decode());
            EXPECT_EQ(CDecodeBudget::Global().InFlight(), before);
        }
    }
    EXPECT_EQ(CDecodeBudget::Global().InFlight(), 0u);
}

// Decodes that fail after their surface was made give their share back too.
TEST(DecodeBudgetTest, FailuresAfterTheSurfaceGiveTheirShareBack) {
    const Bytes colour = test::EncodeJpeg(24, 16, 3, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 9), uint8_t(y * 13), 7, 0};
    });
    const Bytes grey = test::EncodeJpeg(24, 16, 1, [](int x, int) {
        return std::array<uint8_t, 4>{uint8_t(x * 10), 0, 0, 0};
    });
    Bytes badRun = RleDocument(16, 4, 3);
    badRun[badRun.size() - 2] = 0x7F;  // a literal run longer than the row
    struct {
        const char* name;
        std::function<bool(CSurface&)> decode;
    } cases[] = {
        {"png rows short",
         [](CSurface& s) {
             return ThroughPng(test::PngFile({test::PngHeader(2, 8, 8, 0), test::PngData({{1, 2}})}), s);
         }},
        {"jpeg cut in its data",
         [&](CSurface& s) { return ThroughJpg(Bytes(colour.begin(), colour.end() - 40), s); }},
        {"jpeg with alpha, the colour cut in its data",
         [&](CSurface& s) {
             return CJpg().Decode(s, colour.data(), colour.size() - 40, grey.data(), grey.size());
         }},
        {"photoshop run past the row", [&](CSurface& s) { return ThroughPsd(badRun, s); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSurface s;
        EXPECT_TRUE(c.decode(s));
        EXPECT_GT(s.GetWidth(), 0) << "the failure should come after the surface was made";
        EXPECT_EQ(CDecodeBudget::Global().InFlight(), 0u);
    }
}

// A surface that runs something when a decoder creates it: a second decode while the first one
// holds its pixels.
class CNestingSurface : public CSurface {
public:
    std::function<void()> onCreate;
    int creates = 0;
    bool Create(int width, int height, int pixelBits, int flags) override {
        ++creates;
        if (onCreate) std::exchange(onCreate, nullptr)();
        return CSurface::Create(width, height, pixelBits, flags);
    }
};

TEST(DecodeBudgetTest, DecodesInFlightTogetherStayWithinTheBudget) {
    const Bytes png = test::PngFile({test::PngHeader(64, 64, 8, 6), test::PngZeros(64 * 257)});
    const uint64_t need = 64 * 64 * 4;
    CBudgetRoom room(need + need / 2);
    bool innerFailed = false;
    CNestingSurface outer;
    outer.onCreate = [&] {
        CSurface inner;
        innerFailed = ThroughPng(png, inner);
    };
    EXPECT_FALSE(ThroughPng(png, outer));
    EXPECT_EQ(outer.creates, 1);  // the decoder's surface is created through the surface's own Create
    EXPECT_TRUE(innerFailed);
    CSurface after;
    EXPECT_FALSE(ThroughPng(png, after));
}

TEST(DecodeLimitsTest, ASurfaceMadeToBeOverwrittenIsOtherwiseLikeAnyOther) {
    CSurface s;
    ASSERT_FALSE(s.CreateForOverwrite(300, 200, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(s.GetByteSize(), 300u * 200u * 4u);
    EXPECT_EQ(s.GetFlags(), int(ISurface::FLAG_RENDER_TARGET));
    s.Fill(0xABABABAB);
    EXPECT_TRUE(s.CreateForOverwrite(0, 200, ISurface::BITS_8, 0));
    EXPECT_EQ(s.GetLine(0), nullptr);
    // The next plain Create clears again, even where the memory is reused.
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(s.CreateForOverwrite(300, 200, ISurface::BITS_32, 0));
        s.Fill(0xABABABAB);
        ASSERT_FALSE(s.Create(300, 200, ISurface::BITS_32, 0));
        for (int y = 0; y < 200; y += 199)
            EXPECT_EQ(*std::max_element(s.GetLine(y), s.GetLine(y) + s.GetPitch()), 0);
    }
}

}  // namespace
}  // namespace solvane
