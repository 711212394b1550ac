// "lyedit" pixel operations on tiny surfaces against values worked out by hand, the blend of an
// image file through the surface cache, private copies and the error messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "display/PixelEdit.h"
#include "render/GraphicsRenderer.h"
#include "render/SurfaceManager.h"
#include "support/SurfaceOnlyRenderer.h"

namespace solvane {
namespace {

// "blue..." loads as a 2x2 image of half-transparent blue, "solid..." as an opaque 3x1 BITS_32 of
// 0x00112233 (fourth byte padding); anything else fails.
class CTwoImageLoaders : public CImageLoaders {
public:
    bool LoadByName(ISurface& surface, const std::string& name) override {
        if (name.rfind("blue", 0) == 0) {
            if (surface.Create(2, 2, ISurface::BITS_32_ALPHA, 0)) return true;
            surface.Fill(0x800000FF);
            return false;
        }
        if (name.rfind("solid", 0) == 0) {
            if (surface.Create(3, 1, ISurface::BITS_32, 0)) return true;
            surface.Fill(0x00112233);
            return false;
        }
        return true;
    }
};

using CSurfaceMaker = test::CSurfaceOnlyRenderer;

SurfacePtr Pixels(int bits, std::initializer_list<uint32_t> values, int width = -1) {
    auto s = std::make_shared<CSurface>();
    int w = width > 0 ? width : static_cast<int>(values.size());
    int h = static_cast<int>(values.size()) / w;
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    int i = 0;
    for (uint32_t v : values) {
        s->GetLine(i / w)[(i % w) * 4 + 0] = static_cast<uint8_t>(v);
        s->GetLine(i / w)[(i % w) * 4 + 1] = static_cast<uint8_t>(v >> 8);
        s->GetLine(i / w)[(i % w) * 4 + 2] = static_cast<uint8_t>(v >> 16);
        s->GetLine(i / w)[(i % w) * 4 + 3] = static_cast<uint8_t>(v >> 24);
        ++i;
    }
    return s;
}

uint32_t At(ISurface& s, int x, int y = 0) {
    return s.GetPixel(TPoint<int>(x, y));
}

CPixelEdit Edit(int mode, uint32_t color = 0) {
    CPixelEdit edit;
    edit.mode = mode;
    edit.color = color;
    return edit;
}

CPixelEdit Blend(const std::string& file, int32_t left = 0, int32_t top = 0) {
    CPixelEdit edit = Edit(CPixelEdit::MODE_BLEND);
    edit.file = file;
    edit.left = left;
    edit.top = top;
    return edit;
}

TEST(PixelEditTest, FiltersMatchHandComputedBytes) {
    struct Case {
        int mode;
        uint32_t color;
        uint32_t p0, p1;  // from 0x80102030 and 0x003264C8
    };
    const Case cases[] = {
        {CPixelEdit::MODE_NEGATIVE, 0, 0x80EFDFCF, 0x00CD9B37},
        // 0.586611*32 + 0.298912*16 + 0.114478*48 = 29.05; 96.50 for the second pixel.
        {CPixelEdit::MODE_GRAY, 0, 0x801D1D1D, 0x00606060},
        // Y as above; R = 240Y >> 8, G = 200Y >> 8, B = 145Y >> 8.
        {CPixelEdit::MODE_SEPIA, 0, 0x801B1610, 0x005A4B36},
        {CPixelEdit::MODE_ADD, 0xFF000000, 0xFF102030, 0xFF3264C8},
        {CPixelEdit::MODE_ADD, 0x00FFFFFF, 0x80FFFFFF, 0x00FFFFFF},
        {CPixelEdit::MODE_ADD, 0x01020304, 0x81122334, 0x013467CC},
        // >> 8, not / 255: full white still takes a little off; alpha is never touched.
        {CPixelEdit::MODE_MULTIPLY, 0xFFFFFFFF, 0x800F1F2F, 0x003163C7},
        {CPixelEdit::MODE_MULTIPLY, 0x00808080, 0x80081018, 0x00193264},
        {CPixelEdit::MODE_MULTIPLY, 0, 0x80000000, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << std::hex << c.color);
        SurfacePtr s = Pixels(ISurface::BITS_32_ALPHA, {0x80102030, 0x003264C8});
        EXPECT_EQ(EditPixels(*s, Edit(c.mode, c.color), nullptr), "");
        EXPECT_EQ(At(*s, 0), c.p0);
        EXPECT_EQ(At(*s, 1), c.p1);
    }
}

TEST(PixelEditTest, GreyAndSepiaRoundInSinglePrecision) {
    // In exact arithmetic the first pixel's grey is 129.999997; single precision makes it 130. The
    // second pixel's sepia blue is 39 in double precision and 40 in single.
    SurfacePtr s = Pixels(ISurface::BITS_32, {0x070ABD8D, 0x09026659});
    ASSERT_EQ(EditPixels(*s, Edit(CPixelEdit::MODE_GRAY), nullptr), "");
    EXPECT_EQ(At(*s, 0), 0x07828282u);
    EXPECT_EQ(At(*s, 1), 0x09464646u);

    s = Pixels(ISurface::BITS_32, {0x070ABD8D, 0x09026659, 0x00FFFFFF}, 3);
    ASSERT_EQ(EditPixels(*s, Edit(CPixelEdit::MODE_SEPIA), nullptr), "");
    EXPECT_EQ(At(*s, 0), 0x07796549u);
    EXPECT_EQ(At(*s, 1), 0x09423728u);
    EXPECT_EQ(At(*s, 2), 0x00EFC790u);
}

TEST(PixelEditTest, BadRequestsLeaveThePixelsAlone) {
    struct Case {
        CPixelEdit edit;
        int bits;
        const char* message;
    };
    const Case cases[] = {
        {Edit(CPixelEdit::MODE_UNKNOWN), ISurface::BITS_32_ALPHA, pixeledit::kBadMode},
        {Edit(99), ISurface::BITS_32_ALPHA, pixeledit::kBadMode},
        {Edit(CPixelEdit::MODE_NEGATIVE), ISurface::BITS_8, pixeledit::kCannotEdit},
        {Blend("blue"), ISurface::BITS_32_ALPHA, pixeledit::kFileNotFound},  // no manager
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.mode);
        auto s = std::make_shared<CSurface>();
        ASSERT_FALSE(s->Create(2, 1, c.bits, 0));
        s->Fill(0x12345678);
        EXPECT_EQ(EditPixels(*s, c.edit, nullptr), c.message);
        EXPECT_EQ(At(*s, 0), c.bits == ISurface::BITS_8 ? 0x78u : 0x12345678u);
    }

    CSurface empty;  // never created: no pixels to edit
    EXPECT_EQ(EditPixels(empty, Edit(CPixelEdit::MODE_NEGATIVE), nullptr), pixeledit::kCannotEdit);
}

class PixelEditBlendTest : public ::testing::Test {
protected:
    PixelEditBlendTest()
        : manager(std::make_shared<CSurfaceMaker>(), std::make_shared<CTwoImageLoaders>(), 1 << 20) {}
    CSurfaceManager manager;
};

TEST_F(PixelEditBlendTest, BlendsTheFileClippedToTheImage) {
    // 3x2 opaque black; the 2x2 blue file placed one pixel up and two right covers only (2, 0).
    SurfacePtr s = Pixels(ISurface::BITS_32,
                          {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}, 3);
    EXPECT_EQ(EditPixels(*s, Blend("blue", 2, -1), &manager), "");
    // Blue 0 + (128 * (255 - 0) >> 8) = 127; the other pixels stay black.
    EXPECT_EQ(At(*s, 2, 0), 0xFF00007Fu);
    EXPECT_EQ(At(*s, 1, 0), 0xFF000000u);
    EXPECT_EQ(At(*s, 2, 1), 0xFF000000u);
    // The file was given back to the cache.
    EXPECT_TRUE(manager.GetActive().empty());
    EXPECT_EQ(manager.GetCache().count("blue"), 1u);
}

TEST_F(PixelEditBlendTest, OpaqueFileIsCopiedAndFarPlacementsDrawNothing) {
    SurfacePtr s = Pixels(ISurface::BITS_32_ALPHA, {0x80FFFFFF, 0x80FFFFFF});
    ASSERT_EQ(EditPixels(*s, Blend("solid", -2), &manager), "");
    EXPECT_EQ(At(*s, 0) & 0x00FFFFFF, 0x112233u);
    EXPECT_EQ(At(*s, 1) & 0x00FFFFFF, 0xFFFFFFu);

    for (int32_t left : {INT32_MAX, INT32_MIN, 3}) {
        SurfacePtr t = Pixels(ISurface::BITS_32_ALPHA, {0x80FFFFFF, 0x80FFFFFF});
        EXPECT_EQ(EditPixels(*t, Blend("solid", left), &manager), "");
        EXPECT_EQ(At(*t, 0), 0x80FFFFFFu) << left;
    }
    EXPECT_EQ(EditPixels(*s, Blend("missing"), &manager), pixeledit::kFileNotFound);
}

TEST(PixelEditCopyTest, CopyIsPrivateAndKeepsKindAndRows) {
    SurfacePtr original = Pixels(ISurface::BITS_32, {1, 2, 3, 4, 5, 6}, 3);
    SurfacePtr copy = CopySurface(*original);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPixelBits(), ISurface::BITS_32);
    EXPECT_EQ(copy->GetWidth(), 3);
    EXPECT_EQ(copy->GetHeight(), 2);
    EXPECT_EQ(At(*copy, 2, 1), 6u);
    ASSERT_EQ(EditPixels(*copy, Edit(CPixelEdit::MODE_NEGATIVE), nullptr), "");
    EXPECT_EQ(At(*original, 2, 1), 6u);

    CSurface empty;
    EXPECT_EQ(CopySurface(empty), nullptr);
}

}  // namespace
}  // namespace solvane
