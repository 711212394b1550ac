// The glyph renderer on a fake back-end: packing, image sizes, the exact pixels of each
// decoration, spaces, the shared cache and its keys, and back-end answers that cannot be right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "font/FakeFont.h"
#include "font/FontRenderer.h"
#include "font/GlyphLayer.h"
#include "platform/Window.h"
#include "render/opengl/GpuSurface.h"
#include "render/opengl/GpuTestSupport.h"
#include "render/software/SoftwareRenderer.h"
#include "support/SurfaceOnlyRenderer.h"

namespace solvane {
namespace {

using test::CFakeFont;
using Image = CFontRenderer::CClippedSurface;

// The pixel (x, y) of a glyph image as 0xAARRGGBB.
uint32_t PixelOf(const Image& image, int x, int y) {
    const uint8_t* line = image.page->GetLine(int(image.region.top) + y);
    uint32_t v = 0;
    std::memcpy(&v, line + (size_t(image.region.left) + size_t(x)) * 4, 4);
    return v;
}

// Every pixel of an image, row by row.
std::vector<uint32_t> PixelsOf(const Image& image) {
    std::vector<uint32_t> out;
    for (int y = 0; y < int(image.region.height); ++y)
        for (int x = 0; x < int(image.region.width); ++x)
            out.push_back(PixelOf(image, x, y));
    return out;
}

class FontRendererTest : public ::testing::Test {
protected:
    void SetUp() override { CFontRenderer::ResetCaches(); }
    void TearDown() override { CFontRenderer::ResetCaches(); }

    // A renderer on the fake back-end with face "Fake" selected at `size`.
    std::unique_ptr<CFontRenderer> Make(int size = 16, bool bold = false, bool underline = false) {
        auto r = std::make_unique<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
        EXPECT_FALSE(r->SetFont("Fake", size, bold, false, underline, false));
        return r;
    }

    std::shared_ptr<CFakeFont> font = std::make_shared<CFakeFont>();
    std::shared_ptr<test::CSurfaceOnlyRenderer> renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
};

TEST_F(FontRendererTest, AtlasPacksShelvesWithGapsAndStartsNewPages) {
    CFontRenderer::CAtlas atlas(renderer, 64, 32);
    struct TCase {
        int w, h;
        float x, y;
        int page;  // pages made before this one
    };
    const TCase cases[] = {
        {10, 10, 0, 0, 0},  // first glyph at the corner
        {20, 5, 11, 0, 0},  // one pixel of gap to the right
        {32, 4, 32, 0, 0},  // exactly fills the shelf up to its last column
        {1, 1, 0, 11, 0},   // no room left: a new shelf below the tallest glyph plus one
        {63, 20, 0, 0, 1},  // no room at x = 2 nor on a shelf at 13 (13 + 20 > 32): a new page
    };
    std::vector<const ISurface*> pages;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        Image image;
        ASSERT_FALSE(atlas.Take(c.w, c.h, image)) << i;
        EXPECT_EQ(image.region, TRect<float>::FromSize(c.x, c.y, float(c.w), float(c.h))) << i;
        EXPECT_EQ(image.page->GetPixelBits(), ISurface::BITS_32_ALPHA);
        EXPECT_EQ(image.page->GetWidth(), 64);
        if (pages.empty() || pages.back() != image.page.get()) pages.push_back(image.page.get());
        EXPECT_EQ(int(pages.size()) - 1, c.page) << i;
    }
    // The new page packs on below its first shelf.
    Image next;
    ASSERT_FALSE(atlas.Take(1, 1, next));
    EXPECT_EQ(next.region, TRect<float>::FromSize(0, 21, 1, 1));
    EXPECT_EQ(next.page.get(), pages.back());
    // Larger than a page: refused, as is nothing at all.
    Image none;
    EXPECT_TRUE(atlas.Take(65, 1, none));
    EXPECT_TRUE(atlas.Take(0, 5, none));
}

TEST_F(FontRendererTest, ImageGrowsByOneForShadowAndTwoForOutline) {
    font->AddBox('A', 10, 10);
    struct TCase {
        bool shadow, outline;
        float side;
    };
    for (const TCase& c :
         {TCase{false, false, 10}, TCase{true, false, 11}, TCase{false, true, 12}, TCase{true, true, 13}}) {
        auto r = Make(10);
        r->SetShadow(c.shadow);
        r->SetOutline(c.outline);
        const Image image = r->GetGlyphImage('A', 0xFFFFFF, 0, 0);
        ASSERT_FALSE(image.IsEmpty());
        EXPECT_EQ(image.region.width, c.side) << c.shadow << c.outline;
        EXPECT_EQ(image.region.height, c.side) << c.shadow << c.outline;
    }
}

TEST_F(FontRendererTest, GlyphsOfOneSizeClassShareAPageAndLargeOnesGetTheirOwn) {
    font->AddBox('a', 8, 8);
    font->AddBox('b', 8, 8);
    font->AddBox('W', 600, 20);  // wider than a page
    font->AddBox('X', 1100, 4);  // wider than any page
    auto r = Make(16);
    auto r17 = Make(17);  // the same size class, 16 / 8 == 17 / 8
    auto r24 = Make(24);
    const Image a = r->GetGlyphImage('a', 0, 0, 0);
    const Image b = r17->GetGlyphImage('b', 0, 0, 0);
    const Image c = r24->GetGlyphImage('a', 0, 0, 0);
    EXPECT_EQ(a.page, b.page);
    EXPECT_EQ(b.region.left, 9);
    EXPECT_NE(a.page, c.page);
    EXPECT_EQ(CFontRenderer::PageBytes(), size_t(2 * 512 * 512 * 4));

    const Image wide = r->GetGlyphImage('W', 0, 0, 0);
    ASSERT_FALSE(wide.IsEmpty());
    EXPECT_EQ(wide.page->GetWidth(), 600);
    EXPECT_EQ(wide.page->GetHeight(), 20);
    EXPECT_EQ(wide.region, TRect<float>::FromSize(0, 0, 600, 20));
    EXPECT_EQ(CFontRenderer::PageBytes(), size_t(2 * 512 * 512 * 4 + 600 * 20 * 4));
    // The atlas goes on where it was.
    EXPECT_EQ(r->GetGlyphImage('b', 0, 0, 0).region.left, 18);

    const int asked = font->lookups;
    EXPECT_TRUE(r->GetGlyphImage('X', 0, 0, 0).IsEmpty());
    EXPECT_TRUE(r->GetGlyphImage('X', 0, 0, 0).IsEmpty());
    EXPECT_EQ(font->lookups, asked + 1);  // not cached, but not asked again either
}

// Pixels are 0xAARRGGBB; colours 0xRRGGBB.
constexpr uint32_t C = 0x0000FF;  // glyph: blue
constexpr uint32_t S = 0xFF0000;  // shadow: red
constexpr uint32_t O = 0x00FF00;  // outline: green
constexpr uint32_t Opaque(uint32_t c) {
    return 0xFF000000u | c;
}

TEST_F(FontRendererTest, DecorationsAreDrawnInOrderAtTheirOffsets) {
    // One full pixel at (0, 0) and a half one at (1, 1) of a 2 x 2 box.
    font->Add('g', 2, 2, {255, 0, 0, 128});
    const uint32_t half = 0x800000FF;  // the glyph's half pixel on nothing
    // The half glyph pixel over an opaque shadow pixel: straight-alpha "over".
    const uint32_t halfOverShadow = 0xFF7F0080;
    const std::vector<uint32_t> shadowOnly = {Opaque(C), 0,
                                              0,  //
                                              0,         halfOverShadow,
                                              0,  //
                                              0,         0,
                                              0x80FF0000};
    struct TRun {
        const char* name;
        bool shadow, outline;
        std::vector<uint32_t> expected;
    };
    const TRun runs[] = {
        {"plain", false, false, {Opaque(C), 0, 0, half}},
        {"shadow", true, false, shadowOnly},
        // The half pixel over the opaque outline: blue and green mixed, opaque.
        {"outline",
         false,
         true,
         {Opaque(O), Opaque(O), Opaque(O), 0,           //
          Opaque(O), Opaque(C), Opaque(O), Opaque(O),   //
          Opaque(O), Opaque(O), 0xFF007F80, Opaque(O),  //
          0, Opaque(O), Opaque(O), Opaque(O)}},
        // Shadow at (3, 3), covered there by the outline, the glyph at (1, 1).
        {"shadow and outline", true, true, {Opaque(O), Opaque(O), Opaque(O),  0,         0,  //
                                            Opaque(O), Opaque(C), Opaque(O),  Opaque(O), 0,  //
                                            Opaque(O), Opaque(O), 0xFF007F80, Opaque(O), 0,  //
                                            0,         Opaque(O), Opaque(O),  Opaque(O), 0,  //
                                            0,         0,         0,          0,         0x80FF0000}},
    };
    for (const TRun& run : runs) {
        CFontRenderer::ResetCaches();
        auto r = Make(2);
        r->SetShadow(run.shadow);
        r->SetOutline(run.outline);
        const Image image = r->GetGlyphImage('g', C, S, O);
        ASSERT_FALSE(image.IsEmpty()) << run.name;
        EXPECT_EQ(PixelsOf(image), run.expected) << run.name;
    }
}

TEST_F(FontRendererTest, BarsSpanTheImageInEachLayersColourAndStopAtTheRegion) {
    font->Add('g', 2, 2, {0, 0, 0, 0});
    font->SetBars(/*underline*/ 1, 1, /*strikeout, below the image*/ 5, 3);
    auto r = std::make_unique<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
    ASSERT_FALSE(r->SetFont("Fake", 2, false, false, true, true));
    r->SetShadow(true);
    const Image image = r->GetGlyphImage('g', C, S, O);
    ASSERT_FALSE(image.IsEmpty());
    // The shadow's bar one row lower from x = 1, the glyph's bar over it across the width.
    EXPECT_EQ(PixelsOf(image), (std::vector<uint32_t>{0, 0, 0,                          //
                                                      Opaque(C), Opaque(C), Opaque(C),  //
                                                      0, Opaque(S), Opaque(S)}));
    // The page below the region is untouched although the strikeout reached there.
    const uint8_t* below = image.page->GetLine(int(image.region.bottom) + 1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(below[x], 0);
}

TEST_F(FontRendererTest, ColourGlyphsKeepTheirPixelsOrCompositeOverDecorations) {
    CFakeFont::TShape shape;
    shape.pixels = {1, 2, 3, 255, 10, 20, 30, 0};  // two B, G, R, A pixels
    shape.glyph = TGlyph{nullptr, 2, 1, 0, 0, 2, 1, 4, 8};
    font->glyphs['c'] = shape;
    auto r = Make(1);
    const Image copied = r->GetGlyphImage('c', C, S, O);
    EXPECT_EQ(PixelsOf(copied), (std::vector<uint32_t>{0xFF030201, 0x001E140A}));
    r->SetShadow(true);
    const Image shadowed = r->GetGlyphImage('c', C, S, O);
    // The transparent pixel gives no shadow and is not copied over it.
    EXPECT_EQ(PixelsOf(shadowed), (std::vector<uint32_t>{0xFF030201, 0, 0,  //
                                                         0, Opaque(S), 0}));
}

TEST_F(FontRendererTest, SpacesStayTransparentUnlessBarred) {
    font->anyCode = true;
    struct TCase {
        MULTIBYTE encoding;
        uint32_t code;
        bool underline;
        bool drawn;
    };
    const TCase cases[] = {
        {MULTIBYTE::SHIFT_JIS, 32, false, false},     {MULTIBYTE::SHIFT_JIS, 0x8140, false, false},
        {MULTIBYTE::SHIFT_JIS, 0x3000, false, false}, {MULTIBYTE::UTF_8, 0x3000, false, false},
        {MULTIBYTE::UTF_8, 0x8140, false, true},      {MULTIBYTE::EUC_JP, 0x8140, false, true},
        {MULTIBYTE::SHIFT_JIS, 'A', false, true},     {MULTIBYTE::SHIFT_JIS, 32, true, true},
    };
    font->SetBars(0, 1, 0, 0);
    for (const TCase& c : cases) {
        CFontRenderer::ResetCaches();
        auto r = Make(4, false, c.underline);
        r->SetEncoding(c.encoding);
        EXPECT_EQ(font->GetEncoding(), c.encoding);
        const Image image = r->GetGlyphImage(c.code, C, S, O);
        ASSERT_FALSE(image.IsEmpty()) << c.code;  // a space keeps its advance
        EXPECT_EQ(image.region.width, 4);
        bool any = false;
        for (uint32_t p : PixelsOf(image))
            any = any || p != 0;
        EXPECT_EQ(any, c.drawn) << std::hex << c.code << " in encoding " << int(c.encoding);
        EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 1u);
    }
}

TEST_F(FontRendererTest, RenderersShareImagesAndKeysKeepVariantsApart) {
    font->AddBox('A', 6, 6, 200);
    auto first = Make(12);
    auto second = Make(12);
    const Image a = first->GetGlyphImage('A', C, S, O);
    const int asked = font->lookups;
    const Image shared = second->GetGlyphImage('A', C, S, O);
    EXPECT_EQ(font->lookups, asked);
    EXPECT_EQ(shared.page, a.page);
    EXPECT_EQ(shared.region, a.region);

    // A new outline colour is a new image; the old one stays cached.
    first->SetOutline(true);
    const Image green = first->GetGlyphImage('A', C, S, O);
    const Image white = first->GetGlyphImage('A', C, S, 0xFFFFFF);
    EXPECT_NE(green.region, white.region);
    EXPECT_EQ(first->GetGlyphImage('A', C, S, O).region, green.region);
    EXPECT_EQ(PixelOf(white, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PixelOf(green, 0, 0), Opaque(O));

    // Bold and shadow take keys of their own at one size and colour.
    CFontRenderer::ResetCaches();
    std::vector<TRect<float>> regions;
    for (bool bold : {false, true})
        for (bool shadow : {false, true}) {
            auto r = Make(12, bold);
            r->SetShadow(shadow);
            regions.push_back(r->GetGlyphImage('A', C, S, O).region);
            EXPECT_EQ(r->GetFlags(),
                      (bold ? CFontRenderer::FLAG_BOLD : 0) | (shadow ? CFontRenderer::FLAG_SHADOW : 0));
        }
    for (size_t i = 0; i < regions.size(); ++i)
        for (size_t j = i + 1; j < regions.size(); ++j)
            EXPECT_NE(regions[i], regions[j]) << i << " " << j;
    EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 4u);
}

TEST_F(FontRendererTest, FailedSelectionKeepsTheLastGoodBackEnd) {
    auto other = std::make_shared<CFakeFont>(std::set<std::string>{"Other"});
    CFontRenderer r({font, other}, renderer);
    EXPECT_TRUE(r.GetGlyphImage('A', 0, 0, 0).IsEmpty());  // nothing selected yet
    EXPECT_TRUE(r.SetFont("Nowhere", 12, false, false, false, false));
    EXPECT_EQ(r.GetSelectedFont(), nullptr);
    ASSERT_FALSE(r.SetFont("Other", 12, true, true, true, true));
    EXPECT_EQ(r.GetSelectedFont(), other);
    EXPECT_EQ(r.GetFlags(), 15);
    EXPECT_TRUE(r.SetFont("Nowhere", 20, false, false, false, false));
    EXPECT_EQ(r.GetSelectedFont(), other);
    EXPECT_EQ(r.GetFace(), "Nowhere");
    EXPECT_EQ(r.GetSize(), 20);
    EXPECT_EQ(r.GetFlags(), 0);
    // A size no back-end can have changes nothing.
    const int selects = font->selects + other->selects;
    EXPECT_TRUE(r.SetFont("Fake", 0, false, false, false, false));
    EXPECT_TRUE(r.SetFont("Fake", 256, false, false, false, false));
    EXPECT_EQ(font->selects + other->selects, selects);
    EXPECT_EQ(r.GetFace(), "Nowhere");
    EXPECT_EQ(r.GetSize(), 20);
}

TEST_F(FontRendererTest, MissingCharactersAndCodeZeroAreEmptyAndAskedOnce) {
    font->AddBox('A', 4, 4);
    auto r = Make(8);
    EXPECT_TRUE(r->GetGlyphImage(0, 0, 0, 0).IsEmpty());
    EXPECT_EQ(font->lookups, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(r->GetGlyphImage('Z', 0, 0, 0).IsEmpty());
    EXPECT_EQ(font->lookups, 1);
    EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 0u);
    // Codes above U+FFFF are their own keys.
    font->AddBox(0x1F600, 4, 4);
    font->AddBox(0xF600, 3, 3);
    EXPECT_EQ(r->GetGlyphImage(0x1F600, 0, 0, 0).region.width, 4);
    EXPECT_EQ(r->GetGlyphImage(0xF600, 0, 0, 0).region.width, 3);
}

TEST_F(FontRendererTest, ImpossibleBackEndAnswersDrawNothing) {
    std::vector<std::string> reports;
    CFontRenderer::SetReporter([&](const std::string& m) { reports.push_back(m); });
    static const uint8_t fourBytes[4] = {255, 255, 255, 255};
    struct TCase {
        const char* name;
        TGlyph glyph;
    };
    const TCase cases[] = {
        {"negative width", TGlyph{fourBytes, 2, 2, 0, 0, -2, 2, 1, 2}},
        {"negative left", TGlyph{fourBytes, 2, 2, -1, 0, 2, 2, 1, 2}},
        {"huge height", TGlyph{fourBytes, 2, 2, 0, 0, 2, 1 << 30, 1, 2}},
        {"pitch too small", TGlyph{fourBytes, 2, 2, 0, 0, 2, 2, 4, 4}},
        {"negative pitch", TGlyph{fourBytes, 2, 2, 0, 0, 2, 2, 1, -2}},
        {"null bitmap", TGlyph{nullptr, 2, 2, 0, 0, 2, 2, 1, 2}},
        {"three bytes a pixel", TGlyph{fourBytes, 1, 1, 0, 0, 1, 1, 3, 3}},
        {"larger than any page", TGlyph{nullptr, 2000, 10, 0, 0, 0, 0, 0, 0}},
    };
    auto r = Make(8);
    uint32_t code = 'a';
    for (const TCase& c : cases) {
        CFakeFont::TShape shape;
        shape.glyph = c.glyph;
        shape.keepBitmap = true;
        font->glyphs[code] = shape;
        EXPECT_TRUE(r->GetGlyphImage(code, C, S, O).IsEmpty()) << c.name;
        ++code;
    }
    EXPECT_EQ(reports.size(), std::size(cases));
    EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 0u);
    CFontRenderer::SetReporter(nullptr);
    // An empty glyph that says so is fine: a blank with its advance.
    font->glyphs['z'].glyph = TGlyph{nullptr, 5, 8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r->GetGlyphImage('z', C, S, O).region.width, 5);
}

TEST_F(FontRendererTest, DecodeCharFollowsTheEncoding) {
    auto r = Make(8);
    struct TCase {
        MULTIBYTE encoding;
        std::string text;
        uint32_t code;
        size_t length;
    };
    const TCase cases[] = {
        {MULTIBYTE::SHIFT_JIS, "\x82\xA0", 0x82A0, 2},
        {MULTIBYTE::SHIFT_JIS, "\x82", 0x82, 1},
        {MULTIBYTE::SHIFT_JIS, "\xB1", 0xB1, 1},
        {MULTIBYTE::UTF_8, "\xE3\x81\x82", 0x3042, 3},
        {MULTIBYTE::UTF_8, "\xF0\x9F\x98\x80", 0x1F600, 4},
        {MULTIBYTE::UTF_8, "\xE3\x81", 0xFFFD, 1},
        {MULTIBYTE::EUC_JP, "\xA4\xA2", 0xA4A2, 2},
    };
    for (const TCase& c : cases) {
        r->SetEncoding(c.encoding);
        const TDecodedChar d = r->DecodeChar(c.text.data(), c.text.size());
        EXPECT_EQ(d.code, c.code) << c.text;
        EXPECT_EQ(d.length, c.length) << c.text;
    }
}

TEST_F(FontRendererTest, GlyphLayerDrawsTheRegionAtItsPosition) {
    CHeadlessWindow window(32, 16);
    auto soft = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(soft->Initialize(&window));
    font->AddBox('A', 3, 2, 255);
    font->AddBox('B', 2, 2, 255);
    CFontRenderer r({font}, soft);
    ASSERT_FALSE(r.SetFont("Fake", 8, false, false, false, false));
    (void)r.GetGlyphImage('A', 0x00FF00, 0, 0);  // B lands to the right of A on the page
    const Image b = r.GetGlyphImage('B', 0xFF0000, 0, 0);
    ASSERT_EQ(b.region.left, 4);
    soft->BeginScene();
    soft->ClearScreen();
    CGlyphLayer layer(*soft, b);
    ASSERT_FALSE(layer.IsEmpty());
    layer.SetPosition(10, 5);
    layer.Draw();
    soft->EndScene();
    ISurface* target = soft->GetRenderTarget();
    // Red within the software blend's rounding.
    for (TPoint<int> p : {TPoint<int>{10, 5}, TPoint<int>{11, 6}}) {
        const uint32_t v = target->GetPixel(p) & 0xFFFFFF;
        EXPECT_GE(v >> 16, 0xFDu);
        EXPECT_EQ(v & 0xFFFF, 0u);
    }
    EXPECT_EQ(target->GetPixel({12, 5}) & 0xFFFFFF, 0u);  // the gap and A stay off the target
    EXPECT_EQ(target->GetPixel({9, 5}) & 0xFFFFFF, 0u);
    EXPECT_TRUE(CGlyphLayer(*soft, Image{}).IsEmpty());
}

// A page that gains glyphs between frames: the OpenGL renderer uploads only the changed rows and
// still shows every glyph as the software renderer does.
class GlyphPageGpuTest : public test::CGpuAndSoftwareTest {
protected:
    GlyphPageGpuTest() : CGpuAndSoftwareTest(64, 32) {}
    void TearDown() override { CFontRenderer::ResetCaches(); }

    // Draws glyphs 'a', 'b', ... up to `count` onto `renderer` and returns the captured frame.
    std::shared_ptr<CSurface> Frame(IGraphicsRenderer& renderer, CFontRenderer& fonts, int count) {
        std::vector<CGlyphLayer> layers;
        for (int i = 0; i < count; ++i) {
            layers.emplace_back(renderer,
                                fonts.GetGlyphImage(uint32_t('a' + i), 0xFFCC00, 0x000080, 0xFFFFFF));
            layers.back().SetPosition(float(i % 6 * 10), float(i / 6 * 10));
        }
        renderer.BeginScene();
        renderer.ClearScreen();
        for (auto& layer : layers)
            layer.Draw();
        renderer.EndScene();
        auto frame = std::make_shared<CSurface>();
        renderer.CaptureScreen(*frame);
        return frame;
    }
};

TEST_F(GlyphPageGpuTest, NewGlyphsUploadTheirRowsAndLookAsInSoftware) {
    auto font = std::make_shared<CFakeFont>();
    font->anyCode = true;
    CFontRenderer gpuFonts({font}, m_gpu);
    ASSERT_FALSE(gpuFonts.SetFont("Fake", 6, false, false, false, false));
    gpuFonts.SetShadow(true);
    gpuFonts.SetOutline(true);
    (void)Frame(*m_gpu, gpuFonts, 4);
    const auto page =
        std::static_pointer_cast<CGpuSurface>(gpuFonts.GetGlyphImage('a', 0xFFCC00, 0x000080, 0xFFFFFF).page);
    const uint64_t before = page->UploadedBytes(), uploads = page->Uploads();
    const auto gpuFrame = Frame(*m_gpu, gpuFonts, 18);  // 14 more glyphs on the first shelf
    EXPECT_EQ(page->Uploads(), uploads + 1);
    // The new glyphs are 9 pixels high and start on the first shelf: at most 9 rows, not the page.
    EXPECT_LE(page->UploadedBytes() - before, uint64_t(9 * 512 * 4));
    EXPECT_GT(page->UploadedBytes(), before);

    CFontRenderer::ResetCaches();
    CFontRenderer softFonts({font}, m_soft);
    ASSERT_FALSE(softFonts.SetFont("Fake", 6, false, false, false, false));
    softFonts.SetShadow(true);
    softFonts.SetOutline(true);
    (void)Frame(*m_soft, softFonts, 4);
    const auto softFrame = Frame(*m_soft, softFonts, 18);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t g = gpuFrame->GetPixel({x, y}), s = softFrame->GetPixel({x, y});
            for (int shift : {0, 8, 16})
                ASSERT_LE(std::abs(int(g >> shift & 0xFF) - int(s >> shift & 0xFF)), 2) << x << "," << y;
        }
}

}  // namespace
}  // namespace solvane
