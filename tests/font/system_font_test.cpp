// The installed-font back-end with a finder that serves the installed DejaVu and IPAex files: names
// in the game's encoding, the cell, spaces, decoration metrics, synthetic bold and the vertical
// variant of a face.
#include "font/SystemFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GlyphPixels.h"
#include "file/TextEncoding.h"

namespace solvane {
namespace {

constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kDejaVuSansBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr char kIpaexGothic[] = "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";

struct CSystemFontTest : testing::Test {
    // The families this machine is known to have; IPAexGothic has no bold face.
    FontFinder Finder() {
        return [this](const std::string& family, bool bold, bool italic) -> std::optional<TFontMatch> {
            asked.push_back(family);
            TFontMatch m;
            if (family == "DejaVu Sans") {
                m.path = bold ? kDejaVuSansBold : kDejaVuSans;
            } else if (family == "IPAexGothic" || family == "ＭＳ ゴシック") {
                m.path = kIpaexGothic;
                m.syntheticBold = bold;
            } else {
                return std::nullopt;
            }
            m.syntheticItalic = italic;
            return m;
        };
    }
    std::vector<std::string> asked;
};

// The ink of a glyph: its coverage cut to the smallest box around the non-zero pixels.
struct TInk {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};

TInk Ink(const TGlyph& g) {
    int x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.bitmap[y * g.pitch + x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    TInk ink;
    if (x1 < 0) return ink;
    ink.width = x1 - x0 + 1;
    ink.height = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            ink.pixels.push_back(g.bitmap[y * g.pitch + x]);
    return ink;
}

// The ink turned a quarter counter-clockwise: the right column becomes the top row.
TInk TurnedLeft(const TInk& in) {
    TInk out;
    out.width = in.height;
    out.height = in.width;
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            out.pixels[size_t((in.width - 1 - x) * out.width + y)] = in.at(x, y);
    return out;
}

TEST_F(CSystemFontTest, NamesArriveInTheGamesEncoding) {
    std::string sjisName;
    ASSERT_FALSE(TextEncoding::Utf8ToSjis("ＭＳ ゴシック", sjisName));
    CSystemFont sjis(Finder());
    EXPECT_FALSE(sjis.Select(sjisName, 128, 20, false, false, false));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "ＭＳ ゴシック");

    CSystemFont utf8(Finder());
    utf8.SetEncoding(MULTIBYTE::UTF_8);
    EXPECT_FALSE(utf8.Select("ＭＳ ゴシック", 128, 20, false, false, false));
    EXPECT_FALSE(utf8.Select("@ＭＳ ゴシック", 128, 20, false, false, false));
    EXPECT_EQ(asked.back(), "ＭＳ ゴシック");  // the "@" is not part of the family

    // Unknown families, names that are no text of the encoding, size 0: fail and keep the choice.
    asked.clear();
    for (const std::string& bad : {std::string("No Such Face"), std::string("\xFF\xFE"), std::string("@")}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(utf8.Select(bad, 128, 20, false, false, false));
    }
    EXPECT_EQ(asked, std::vector<std::string>{"No Such Face"});
    EXPECT_TRUE(utf8.Select("DejaVu Sans", 128, 0, false, false, false));
    TGlyph g;
    ASSERT_FALSE(utf8.GetGlyph(0x6F22, g));  // still the Japanese face
    EXPECT_EQ(g.cellHeight, 20);
}

TEST_F(CSystemFontTest, CellSpacesAndDecorations) {
    CSystemFont font(Finder());
    ASSERT_FALSE(font.Select("DejaVu Sans", 128, 30, false, false, false));
    TGlyph h, space, ideographic, sjisIdeographic, missing;
    ASSERT_FALSE(font.GetGlyph('H', h));
    EXPECT_EQ(h.cellHeight, 30);
    // The cell is the size: the capital's ink stays inside it.
    EXPECT_EQ(h.height, 30);
    ASSERT_FALSE(font.GetGlyph(' ', space));
    EXPECT_EQ(space.bitmap, nullptr);
    EXPECT_EQ(space.bytesPerPixel, 0);
    EXPECT_GT(space.advance, 0);
    // DejaVu has no ideographic space: twice the space, in Shift_JIS text as 0x8140 too.
    ASSERT_FALSE(font.GetGlyph(0x8140, sjisIdeographic));
    font.SetEncoding(MULTIBYTE::UTF_8);
    ASSERT_FALSE(font.GetGlyph(0x3000, ideographic));
    for (const TGlyph* g : {&ideographic, &sjisIdeographic}) {
        EXPECT_EQ(g->advance, 2 * space.advance);
        EXPECT_EQ(g->bitmap, nullptr);
        EXPECT_EQ(g->bytesPerPixel, 0);
    }
    EXPECT_TRUE(font.GetGlyph(0x3042, missing));

    // Underline below the baseline, strikeout above it, both inside the cell.
    EXPECT_GT(font.GetUnderlineThickness(), 0);
    EXPECT_GT(font.GetStrikeoutThickness(), 0);
    EXPECT_LT(font.GetStrikeoutOffset(), font.GetUnderlineOffset());
    EXPECT_GT(font.GetUnderlineOffset(), 30 / 2);
    EXPECT_LT(font.GetUnderlineOffset() + font.GetUnderlineThickness(), 30 + 1);
    EXPECT_GT(font.GetStrikeoutOffset(), 30 / 4);
}

TEST_F(CSystemFontTest, BoldIsTheFamilysFaceOrSynthetic) {
    const auto inkSum = [](const TGlyph& g) {
        int sum = 0;
        for (uint8_t p : GlyphPixels(g))
            sum += p;
        return sum;
    };
    for (const char* family : {"DejaVu Sans", "IPAexGothic"}) {
        SCOPED_TRACE(family);
        CSystemFont regular(Finder()), bold(Finder());
        regular.SetEncoding(MULTIBYTE::UTF_8);
        bold.SetEncoding(MULTIBYTE::UTF_8);
        ASSERT_FALSE(regular.Select(family, 128, 24, false, false, false));
        ASSERT_FALSE(bold.Select(family, 128, 24, true, false, false));
        TGlyph r, b;
        ASSERT_FALSE(regular.GetGlyph('H', r));
        const int regularInk = inkSum(r), regularAdvance = r.advance;
        ASSERT_FALSE(bold.GetGlyph('H', b));
        EXPECT_GE(b.advance, regularAdvance);
        EXPECT_GT(inkSum(b), regularInk * 11 / 10);
    }
    // Synthetic italic leans: the top row's ink starts further right than the bottom row's.
    CSystemFont italic(Finder());
    ASSERT_FALSE(italic.Select("IPAexGothic", 128, 24, false, true, false));
    TGlyph g;
    ASSERT_FALSE(italic.GetGlyph('I', g));
    const TInk ink = Ink(g);
    ASSERT_GT(ink.height, 10);
    const auto firstInk = [&](int y) {
        int x = 0;
        while (x < ink.width && ink.at(x, y) < 128)
            ++x;
        return x;
    };
    EXPECT_GT(firstInk(0), firstInk(ink.height - 1) + 1);
}

TEST_F(CSystemFontTest, VerticalFaceTurnsFullWidthGlyphsAndTakesVerticalForms) {
    CSystemFont across(Finder()), down(Finder());
    across.SetEncoding(MULTIBYTE::UTF_8);
    down.SetEncoding(MULTIBYTE::UTF_8);
    ASSERT_FALSE(across.Select("IPAexGothic", 128, 32, false, false, false));
    ASSERT_FALSE(down.Select("@IPAexGothic", 128, 32, false, false, false));
    const auto both = [&](uint32_t code, TInk& h, TInk& v) {
        TGlyph g;
        ASSERT_FALSE(across.GetGlyph(code, g));
        h = Ink(g);
        ASSERT_FALSE(down.GetGlyph(code, g));
        EXPECT_EQ(g.cellHeight, 32);
        v = Ink(g);
    };
    TInk h, v;
    // A kanji without a vertical form: the same ink, a quarter turn counter-clockwise.
    both(0x6F22, h, v);
    {
        const TInk turned = TurnedLeft(h);
        EXPECT_EQ(v.width, turned.width);
        EXPECT_EQ(v.height, turned.height);
        EXPECT_EQ(v.pixels, turned.pixels);
    }
    // Latin letters are half-width: not turned.
    both('A', h, v);
    EXPECT_EQ(v.pixels, h.pixels);
    // The long-vowel mark takes its vertical glyph (a vertical bar), which the turn lays on its
    // side: wide and flat. Turning the horizontal bar alone would stand it upright.
    both(0x30FC, h, v);
    EXPECT_GT(h.width, 3 * h.height);
    EXPECT_GT(v.width, 3 * v.height);
    EXPECT_NE(v.pixels, h.pixels);
    EXPECT_NE(v.pixels, TurnedLeft(h).pixels);
    // A corner bracket is drawn as its vertical presentation form, turned.
    {
        TInk form, unused;
        both(0xFE41, form, unused);
        both(0x300C, h, v);
        EXPECT_EQ(v.pixels, TurnedLeft(form).pixels);
    }
    // Brackets and small kana: the vertical glyph differs from the horizontal one merely turned.
    for (const uint32_t code : {0x300Cu, 0x3001u, 0x3083u}) {
        SCOPED_TRACE(code);
        both(code, h, v);
        const TInk turned = TurnedLeft(h);
        EXPECT_FALSE(v.width == turned.width && v.height == turned.height && v.pixels == turned.pixels);
    }
}

}  // namespace
}  // namespace solvane
