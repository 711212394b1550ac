// The text layer's layout on a fake font whose every glyph is a box as wide and high as the size:
// line breaking with its Japanese rules, ruby, indentation, alignment, vertical text, markers,
// pages, cloning, and text that must never be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TextLayerSetup.h"
#include "display/TextLayer.h"
#include "font/FakeFont.h"
#include "support/SurfaceOnlyRenderer.h"
#include "support/TestContext.h"

namespace solvane {
namespace {

using Line = CTextLayer::COneLine;
using Block = CTextLayer::COneBlock;

// Every glyph a box of the size it is asked at (the plain fake keeps the first box it made for a
// code, whatever the size).
class CBoxFont : public test::CFakeFont {
public:
    // The cached box is erased only while anyCode is set; with it off, the fake's stored glyphs
    // are used as they are.
    bool GetGlyph(uint32_t code, TGlyph& glyph) override {
        if (anyCode) glyphs.erase(code);
        return CFakeFont::GetGlyph(code, glyph);
    }
};

// Base size 10 and ruby size 4 on a 100 x 100 rectangle: ten characters a line, lines 14 high.
class TextLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The caches are reset both before and after each test, so glyphs made at one size in one
        // test never appear in another.
        CFontRenderer::ResetCaches();
        font->anyCode = true;
        // "@Fake" is the face the vertical test selects.
        font->faces = {"Fake", "@Fake"};
    }
    void TearDown() override { CFontRenderer::ResetCaches(); }

    // Encoding 2 is the default, and the text literals in these tests are written for it. The
    // tests use 0 for Shift_JIS and 1 for EUC-JP.
    std::unique_ptr<CTextLayer> Make(int encoding = 2) {
        auto t = test::MakeTextLayer(font, renderer, test::MakeContext(renderer), encoding);
        // Warnings are collected so the font tests can count how often a failed face is reported.
        t->SetWarningHandler([this](const std::string& m) { warnings.push_back(m); });
        return t;
    }

    std::shared_ptr<CBoxFont> font = std::make_shared<CBoxFont>();
    std::shared_ptr<test::CSurfaceOnlyRenderer> renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    std::vector<std::string> warnings;
};

// The characters of a text in order (base characters get the indices in this order when no ruby
// is used).
std::vector<std::string> Chars(const std::string& text, int encoding = 2) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // Each step advances by the length DecodeCharacter reports for the bytes left, so a
        // sequence cut short is split exactly as the layer's decoder splits it.
        size_t n = DecodeCharacter(MULTIBYTE(encoding), text.data() + i, text.size() - i).length;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// The page as text: lines split by "/", blocks by "|", an indent spacer as "_".
std::string Describe(const CTextLayer& t, const std::vector<std::string>& chars) {
    std::string out;
    for (size_t l = 0; l < t.GetLines().size(); ++l) {
        if (l) out += "/";
        const auto& blocks = t.GetLines()[l]->blocks;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (b) out += "|";
            // A block with no base characters is the indent spacer, shown as "_".
            if (blocks[b]->baseChars.empty()) out += "_";
            for (const auto& c : blocks[b]->baseChars)
                out += size_t(c->index) < chars.size() ? chars[size_t(c->index)] : "?";
        }
    }
    return out;
}

// y always stands at the sum of the heights of the lines above the current one.
void ExpectYIsSumOfLines(const CTextLayer& t) {
    float sum = 0;
    for (int i = 0; i < t.GetLineIndex(); ++i)
        sum += t.GetLines()[size_t(i)]->height;
    EXPECT_FLOAT_EQ(t.GetY(), sum);
    // The current line is always the last one in the list.
    EXPECT_EQ(size_t(t.GetLineIndex()) + 1, t.GetLines().size());
}

TEST_F(TextLayerTest, LineBreakingCases) {
    struct TCase {
        const char* name;
        std::string text;
        bool hung;
        std::string expected;
    };
    // Each digit, space and glyph is 10 wide on a 100-wide line. In "12345678 abc", eight digits
    // and a space fill 90, so the 30-wide "abc" moves down whole. A hung stop may run past 100,
    // and the line then ends with an empty line after it.
    const TCase cases[] = {
        {"words stay whole, spaces and digits stand alone", "abc def 12", true, "abc| |def| |1|2"},
        {"two halves fill a line exactly", "1234567890", true, "1|2|3|4|5|6|7|8|9|0"},
        {"the next block wraps", "12345678901", true, "1|2|3|4|5|6|7|8|9|0/1"},
        {"a word that does not fit moves whole", "12345678 abc", true, "1|2|3|4|5|6|7|8| /abc"},
        {"an opening bracket at the line end goes along", "123456789「a", true, "1|2|3|4|5|6|7|8|9/「|a"},
        {"a full stop hangs", "1234567890。", true, "1|2|3|4|5|6|7|8|9|0|。/"},
        {"a closer after a hung stop pulls both down with the character before", "1234567890。」", true,
         "1|2|3|4|5|6|7|8|9/0|。|」"},
        {"without hanging the stop pulls the last block down", "1234567890。", false,
         "1|2|3|4|5|6|7|8|9/0|。"},
        {"after an explicit break a stop is not forbidden", "1234567890\n。", true, "1|2|3|4|5|6|7|8|9|0/。"},
        {"ASCII punctuation is forbidden at the start too", "1234567890!", false, "1|2|3|4|5|6|7|8|9/0|!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Make();
        t->GetProperty().hung = c.hung;
        // AddText returns the page's character count. An explicit break takes no character, so it
        // is subtracted.
        EXPECT_EQ(t->AddText(c.text), int(Chars(c.text).size()) - (c.text.find('\n') != std::string::npos));
        std::vector<std::string> chars;
        // The break gets no index, so it is left out of the list Describe uses for lookups.
        for (const std::string& ch : Chars(c.text))
            if (ch != "\n") chars.push_back(ch);
        EXPECT_EQ(Describe(*t, chars), c.expected);
        ExpectYIsSumOfLines(*t);
    }
}

TEST_F(TextLayerTest, OpenerAloneOnItsLineIsNotCarried) {
    auto t = Make();
    // At width 10 the opener fills the line alone. Carrying it to the next line would leave this
    // line empty, so it stays.
    t->GetProperty().width = 10;
    t->AddText("「a");
    EXPECT_EQ(Describe(*t, Chars("「a")), "「/a");
}

TEST_F(TextLayerTest, LongWordIsCutIntoBlocksOf1023Letters) {
    auto t = Make();
    t->GetProperty().size = 1;
    t->GetProperty().width = 2000;
    EXPECT_EQ(t->AddText(std::string(2000, 'w')), 2000);
    ASSERT_EQ(t->GetLines().size(), 1u);
    const auto& blocks = t->GetLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->baseChars.size(), 1023u);
    EXPECT_EQ(blocks[1]->baseChars.size(), 977u);
}

TEST_F(TextLayerTest, DefaultProhibitSetsFollowTheEncoding) {
    auto t = Make(0);
    EXPECT_TRUE(t->GetHeadSet().count("\x81\x42"));  // 。 in Shift_JIS
    EXPECT_TRUE(t->GetFootSet().count("\x81\x75"));  // 「
    EXPECT_TRUE(t->GetHeadSet().count("%"));
    // Changing the encoding replaces the default sets, so the Shift_JIS byte pair is no longer
    // present.
    t->SetEncoding(2);
    EXPECT_TRUE(t->GetHeadSet().count("。"));
    EXPECT_FALSE(t->GetHeadSet().count("\x81\x42"));
    t->SetEncoding(1);
    EXPECT_EQ(t->GetHeadSet().size(), 10u);
    EXPECT_EQ(t->GetFootSet().size(), 3u);
    // A list replaces the default of its own set only.
    t->SetEncoding(2);
    // An empty string leaves that set's default in place, so only the head set changes.
    t->SetProhibit("ab", "");
    EXPECT_EQ(t->GetHeadSet(), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(t->GetFootSet().count("「"));
}

TEST_F(TextLayerTest, CharacterLengthsNeverRunPastTheText) {
    struct TCase {
        int encoding;
        std::string text;
        std::vector<size_t> blockBytes;  // chars per block
    };
    const TCase cases[] = {
        {2,
         "\xF8"
         "abc",
         {1, 3}},                      // a lead byte that announces 8 bytes
        {2, "\x80\x80", {1, 1}},       // stray continuation bytes
        {2, "ab\xE3\x81", {2, 1, 1}},  // a sequence cut short at the end
        {0, "a\x82", {1, 1}},          // a Shift_JIS lead byte with nothing after it
        {1, "\xA4\xA2\xA4", {1, 1}},   // EUC-JP: one whole character, then a cut one
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = Make(c.encoding);
        std::string rest;
        // Every byte ends up in some character, so the count placed is the sum of the per-block
        // character counts, and nothing is handed back in rest.
        const size_t total = [&] {
            size_t n = 0;
            for (size_t b : c.blockBytes)
                n += b;
            return n;
        }();
        EXPECT_EQ(t->AddText(c.text, rest), int(total));
        EXPECT_EQ(rest, "");
        std::vector<size_t> got;
        for (const auto& b : t->GetLines().back()->blocks)
            got.push_back(b->baseChars.size());
        EXPECT_EQ(got, c.blockBytes);
    }
    // The same reading splits the prohibit and indent strings.
    auto t = Make(2);
    t->SetProhibit(
        "\xFF"
        "。",
        "\xE3");
    EXPECT_EQ(t->GetHeadSet(), (std::set<std::string>{"\xFF", "。"}));
    EXPECT_EQ(t->GetFootSet(), (std::set<std::string>{"\xE3"}));
    // The indent string is read as opener and closer pairs, two characters at a time.
    t->SetIndent("「\xF8」", 0, false);  // 「 closes with the stray byte; 」 has no closer
    t->AddText("「1234567890\xF8");
    EXPECT_EQ(t->GetIndentDepth(), 0u);
}

TEST_F(TextLayerTest, BlockThatCanNeverFitReturnsMinusOne) {
    struct TCase {
        const char* name;
        float width, height;
        std::string base, ruby;
    };
    const TCase cases[] = {
        {"wider than the rectangle", 25, 100, "abc", ""},
        {"taller than the rectangle", 100, 13, "a", ""},
        {"ruby wider than the rectangle", 30, 100, "a", "12345678"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Make();
        t->GetProperty().width = c.width;
        t->GetProperty().height = c.height;
        // A block is placed first, so the never-fits check runs on a block that is not the first
        // on the page.
        t->AddBlock("1", "");
        t->GetProperty().height = c.height;
        const int before = t->GetCharCounter();
        // RESULT_NEVER_FITS leaves the counter unchanged. Through AddText the same text is handed
        // back whole in rest, while "a" alone, without ruby, fits and is placed.
        EXPECT_EQ(t->AddBlock(c.base, c.ruby), CTextLayer::RESULT_NEVER_FITS);
        EXPECT_EQ(t->GetCharCounter(), before);
        std::string rest;
        EXPECT_EQ(t->AddText(c.base, rest), c.ruby.empty() ? CTextLayer::RESULT_NEVER_FITS : before + 1);
        if (c.ruby.empty()) {
            EXPECT_EQ(rest, c.base);
        }
    }
}

TEST_F(TextLayerTest, FullPageHandsBackTheRemainderAndKeepsThePage) {
    auto t = Make();
    // Height 28 holds two lines of 14. The second line gets "abcdefghi " at 100 wide, so "j" would
    // need a third line and comes back in rest, with 10 + 10 = 20 characters placed.
    t->GetProperty().height = 28;  // two lines
    std::string rest;
    EXPECT_EQ(t->AddText("1234567890abcdefghi j", rest), CTextLayer::RESULT_PAGE_FULL);
    EXPECT_EQ(rest, "j");
    EXPECT_EQ(t->GetCharCounter(), 20);
    ExpectYIsSumOfLines(*t);
}

TEST_F(TextLayerTest, CarryHappensOnlyWhenTheNewLineFits) {
    auto t = Make();
    t->GetProperty().height = 28;
    const std::string text = "1234567890123456789「a";
    std::string rest;
    // The opener would be carried to a third line, which the height of 28 does not allow. So it
    // stays at the end of the second line and only "a" comes back.
    EXPECT_EQ(t->AddText(text, rest), CTextLayer::RESULT_PAGE_FULL);
    EXPECT_EQ(rest, "a");
    // The bracket that would have been carried is still on the page, where it was.
    EXPECT_EQ(Describe(*t, Chars(text)), "1|2|3|4|5|6|7|8|9|0/1|2|3|4|5|6|7|8|9|「");
    EXPECT_EQ(t->GetCharCounter(), 20);
    ExpectYIsSumOfLines(*t);
}

TEST_F(TextLayerTest, PullBackOnlyWhenThePulledBlockFits) {
    auto t = Make();
    CTextLayer::CProperty& p = t->GetProperty();
    p.height = 40;
    p.hung = false;
    t->AddText("123456");
    // Y is 15 + 4 = 19 high and X is 20 + 4 = 24, so the first line is 24 high, 95 wide.
    p.size = 15;  // 19 high
    t->AddText("Y");
    p.size = 20;  // 24 high
    t->AddText("X");
    p.size = 10;
    // Pulling X down would put it at 19 + 24 > 40; the stop starts the line instead.
    EXPECT_EQ(t->AddText("。"), 9);
    EXPECT_EQ(Describe(*t, Chars("123456YX。")), "1|2|3|4|5|6|Y|X/。");
    ExpectYIsSumOfLines(*t);
    EXPECT_FLOAT_EQ(t->GetY(), 24);
}

TEST_F(TextLayerTest, LongRunOfForbiddenStartsIsPulledDownOnlySoFar) {
    // Stops without a glyph take no width, so a full line can end with a great many of them.
    font->anyCode = false;
    font->AddBox('1', 10, 10);
    font->AddBox('!', 10, 10);
    auto t = Make();
    t->GetProperty().hung = false;
    std::string text = "1111111111";
    for (int i = 0; i < 20000; ++i)
        text += "。";
    text += "!";
    // The ten digits, 20000 stops and the "!" give 20011 blocks in all. Only MAX_PULL_DEPTH stops
    // are pulled down in front of the "!", and the rest stay on the first line.
    EXPECT_EQ(t->AddText(text), 20011);
    ASSERT_EQ(t->GetLines().size(), 2u);
    EXPECT_EQ(t->GetLines()[1]->blocks.size(), size_t(CTextLayer::MAX_PULL_DEPTH) + 1);
    EXPECT_EQ(t->GetLines()[0]->blocks.size() + t->GetLines()[1]->blocks.size(), 20011u);
}

TEST_F(TextLayerTest, YFollowsTheLineHeightsAfterHangingAndPullBack) {
    auto t = Make();
    t->AddText("1234567890");
    t->GetProperty().size = 20;
    t->AddText("。");  // hangs and makes the first line 24 high
    EXPECT_EQ(Describe(*t, Chars("1234567890。")), "1|2|3|4|5|6|7|8|9|0|。/");
    EXPECT_FLOAT_EQ(t->GetY(), 24);
    t->GetProperty().size = 10;
    // The closer cannot start a line, so "0" and the tall stop move down with it. The first line
    // then holds only size-10 digits and is 14 high.
    t->AddText("」");  // pulls the tall stop back down: the first line is 14 again
    EXPECT_EQ(Describe(*t, Chars("1234567890。」")), "1|2|3|4|5|6|7|8|9/0|。|」");
    EXPECT_FLOAT_EQ(t->GetY(), 14);
    ExpectYIsSumOfLines(*t);
}

TEST_F(TextLayerTest, IndentContinuesWrappedLinesAfterTheOpener) {
    auto t = Make();
    t->SetIndent("「」『』", 0, false);
    const std::string text = "1「2345678901」234567890123";
    t->AddText(text);
    // The second line starts with a spacer as wide as everything up to and including the opener, 2
    // x 10 = 20. The closer ends the indent, so the third line starts at 0.
    EXPECT_EQ(Describe(*t, Chars(text)), "1|「|2|3|4|5|6|7|8|9/_|0|1|」|2|3|4|5|6/7|8|9|0|1|2|3");
    EXPECT_FLOAT_EQ(t->GetLines()[1]->blocks[0]->width, 20);
    t->Arrange();
    EXPECT_FLOAT_EQ(t->GetLines()[1]->blocks[1]->x, 20);
    EXPECT_EQ(t->GetIndentDepth(), 0u);
}

TEST_F(TextLayerTest, IndentRangeAndNesting) {
    struct TCase {
        const char* name;
        int range;
        bool nest;
        std::string text;
        size_t depth;
    };
    // A range of 3 lets an opener open only within a line's first three characters; a range of 0
    // sets no limit in these cases. Without nesting, an opener inside an open indent does not
    // deepen it.
    const TCase cases[] = {
        {"an opener beyond the range opens nothing", 3, false, "1234「5", 0},
        {"an opener within the range opens", 3, false, "12「5", 1},
        {"without nesting an inner opener opens nothing", 0, false, "「1「2", 1},
        {"with nesting it does", 0, true, "「1「2", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Make();
        t->SetIndent("「」", c.range, c.nest);
        t->AddText(c.text);
        EXPECT_EQ(t->GetIndentDepth(), c.depth);
    }
}

TEST_F(TextLayerTest, OpenIndentStartsExplicitLinesAndNewPagesWithASpacer) {
    auto t = Make();
    t->SetIndent("「」", 0, false);
    // The break starts a new line with the spacer, and the stop may still start that line.
    t->AddText("12「3\n。");
    // The spacer does not take the break's exemption away: the stop stays after the spacer.
    EXPECT_EQ(Describe(*t, Chars("12「3。")), "1|2|「|3/_|。");
    // ClearPage keeps the open indent: the new page's only block is a spacer the width of "12「",
    // 30.
    t->ClearPage();
    ASSERT_EQ(t->GetLines().size(), 1u);
    ASSERT_EQ(t->GetLines()[0]->blocks.size(), 1u);
    EXPECT_FLOAT_EQ(t->GetLines()[0]->blocks[0]->width, 30);
}

TEST_F(TextLayerTest, EmptyLineIsAsHighAsATextLine) {
    struct TCase {
        int style;
        float height;
    };
    // Shadow adds 2 and outline adds 4 to the 14-high line, and an empty line takes the same
    // height. Above the glyphs, shadow adds 1 and outline adds 2 to the 4-high ruby row.
    for (const TCase& c : {TCase{0, 14}, TCase{CTextProperty::STYLE_SHADOW, 16},
                           TCase{CTextProperty::STYLE_SHADOW | CTextProperty::STYLE_OUTLINE, 20}}) {
        auto t = Make();
        t->GetProperty().style = c.style;
        t->AddText("a\n\nb");
        ASSERT_EQ(t->GetLines().size(), 3u);
        EXPECT_FLOAT_EQ(t->GetLines()[1]->height, c.height);
        EXPECT_FLOAT_EQ(t->GetLines()[0]->height, c.height);
        EXPECT_FLOAT_EQ(t->GetContentHeight(), 3 * c.height);
        // The glyphs stand below the ruby row and the shadow and outline margins.
        const float baseY = 4 + ((c.style & CTextProperty::STYLE_SHADOW) ? 1 : 0) +
                            ((c.style & CTextProperty::STYLE_OUTLINE) ? 2 : 0);
        EXPECT_FLOAT_EQ(t->GetLines()[0]->blocks[0]->baseChars[0]->y, baseY);
    }
}

TEST_F(TextLayerTest, AlignmentPlacesBlocks) {
    struct TCase {
        int align;
        std::string text;
        std::vector<float> xs;
    };
    // "12" is 20 wide on a 100-wide line, so centring gives (100 - 20) / 2 = 40 and right
    // alignment gives 80. EQUALIZE splits the 70 spare between the 2 gaps of "123": 0, 10 + 35 =
    // 45, and 90.
    const TCase cases[] = {
        {CTextProperty::ALIGN_LEFT, "12", {0, 10}},   {CTextProperty::ALIGN_CENTER, "12", {40, 50}},
        {CTextProperty::ALIGN_RIGHT, "12", {80, 90}}, {CTextProperty::ALIGN_EQUALIZE, "123", {0, 45, 90}},
        {CTextProperty::ALIGN_EQUALIZE, "1", {0}},  // a single block aligns left
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.align);
        auto t = Make();
        t->GetProperty().align = c.align;
        t->AddText(c.text);
        t->Arrange();
        std::vector<float> xs;
        for (const auto& b : t->GetLines()[0]->blocks)
            xs.push_back(b->x);
        EXPECT_EQ(xs, c.xs);
    }
}

TEST_F(TextLayerTest, EntireAnchorFollowsAlignment) {
    struct TCase {
        int align;
        float x;
    };
    for (const TCase& c :
         {TCase{CTextProperty::ALIGN_LEFT, 15}, TCase{CTextProperty::ALIGN_RIGHT, 85},
          TCase{CTextProperty::ALIGN_CENTER, 50}, TCase{CTextProperty::ALIGN_EQUALIZE, 50}}) {
        auto t = Make();
        t->GetProperty().align = c.align;
        t->GetProperty().left = 7;
        t->GetProperty().top = 3;
        t->AddText("123\n1");
        t->Arrange();
        EXPECT_FLOAT_EQ(t->GetProperty().entireAnchorX, c.x);
        EXPECT_FLOAT_EQ(t->GetProperty().entireAnchorY, 14);
        // Every block turns about that one point, wherever its line stands.
        const auto& line = *t->GetLines()[1];
        // The second line stands at top 3 plus the first line's 14.
        EXPECT_FLOAT_EQ(line.GetTop(), 17);
        // Each block's anchor is the shared point minus the block's own position within the page,
        // so all blocks turn about (x, 14).
        EXPECT_FLOAT_EQ(line.blocks[0]->GetAnchorY(), 14 - 14 - line.blocks[0]->y);
        EXPECT_FLOAT_EQ(line.blocks[0]->GetAnchorX(), c.x - line.blocks[0]->x);
        EXPECT_FLOAT_EQ(line.GetAnchorX(), 0);
        EXPECT_FLOAT_EQ(line.GetAnchorY(), -14);
    }
}

TEST_F(TextLayerTest, RubySpreadsTheNarrowerRow) {
    struct TCase {
        std::string base, ruby;
        float width;
        std::vector<float> baseX, rubyX;
    };
    const TCase cases[] = {
        // Ruby 24 over base 10: one gap of 7 before the base and one after it.
        {"a", "bcdefg", 24, {7}, {0, 4, 8, 12, 16, 20}},
        {"ab", "cdefghij", 32, {4, 18}, {0, 4, 8, 12, 16, 20, 24, 28}},
        // Base 20 over ruby 8: gaps of 4 around the ruby characters.
        {"ab", "cd", 20, {0, 10}, {4, 12}},
        {"a", "cde", 12, {1}, {0, 4, 8}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ruby);
        auto t = Make();
        auto b = t->CreateBlock(c.base, c.ruby);
        EXPECT_FLOAT_EQ(b->width, c.width);
        std::vector<float> bx, rx;
        for (const auto& ch : b->baseChars)
            bx.push_back(ch->x);
        for (const auto& ch : b->rubyChars)
            rx.push_back(ch->x);
        EXPECT_EQ(bx, c.baseX);
        EXPECT_EQ(rx, c.rubyX);
        EXPECT_FLOAT_EQ(b->height, 14);
        EXPECT_FLOAT_EQ(b->rubyChars[0]->y, 0);
        EXPECT_FLOAT_EQ(b->baseChars[0]->y, 4);
        // Base characters are numbered first and the ruby characters after them, so the last index
        // is base + ruby - 1.
        EXPECT_EQ(b->GetFirstIndex(), 0);
        EXPECT_EQ(b->GetLastIndex(), int(c.base.size() + c.ruby.size()) - 1);
    }
}

TEST_F(TextLayerTest, CharactersAreGlyphLayersOfTheFontRenderer) {
    auto t = Make();
    t->GetProperty().layerMode = IDisplayObject::MODE_ADD;
    t->GetProperty().kerning = 2;
    auto b = t->CreateBlock("ab", "");
    ASSERT_EQ(b->baseChars.size(), 2u);
    const auto& c = *b->baseChars[1];
    ASSERT_TRUE(c.glyph);
    EXPECT_EQ(c.glyph->GetLayerMode(), IDisplayObject::MODE_ADD);
    EXPECT_FLOAT_EQ(c.glyph->GetClip().width, 10);
    EXPECT_TRUE(c.glyph->GetImage());
    // Kerning 2 is added after each glyph, including the last, so the advance is 12 and the block
    // is 2 x 12 = 24 wide. The anchor is half the glyph's 10.
    EXPECT_FLOAT_EQ(c.GetAdvance(), 12);
    EXPECT_FLOAT_EQ(c.GetAnchorX(), 5);
    EXPECT_FLOAT_EQ(c.x, 12);
    EXPECT_FLOAT_EQ(b->width, 24);
    // A character the font cannot produce takes no width and draws nothing.
    font->anyCode = false;
    // With anyCode off there is no box for this code, so the glyph is missing.
    auto missing = t->CreateBlock("\xE4\xB8\x80", "");
    ASSERT_EQ(missing->baseChars.size(), 1u);
    EXPECT_FALSE(missing->baseChars[0]->glyph);
    EXPECT_FLOAT_EQ(missing->width, 0);
}

TEST_F(TextLayerTest, FailedFontKeepsTheLastFontThatWorked) {
    auto t = Make();
    t->AddText("a");
    t->GetProperty().face = "Missing";
    // "Missing" cannot be selected, so "bc" is still drawn in "Fake", 2 x 10 wide.
    t->AddText("bc");
    t->GetProperty().size = 12;  // another size of the same face is not told again
    t->AddText("d");
    t->GetProperty().size = 10;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Missing"), std::string::npos);
    const auto& blocks = t->GetLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(blocks[1]->baseChars.size(), 2u);
    EXPECT_TRUE(blocks[1]->baseChars[0]->glyph);
    EXPECT_FLOAT_EQ(blocks[1]->width, 20);
    EXPECT_EQ(t->GetFontRenderer()->GetFace(), "Fake");
}

TEST_F(TextLayerTest, WithoutAWorkingFontTheDefaultFaceIsTried) {
    auto t = Make();
    font->faces = {CTextProperty::DefaultFace(MULTIBYTE::UTF_8)};
    t->GetProperty().face = "Missing";
    // With only the encoding's default face available, "Missing" is reported once and the default
    // face draws "ab" 20 wide.
    t->AddText("ab");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Missing"), std::string::npos);
    ASSERT_EQ(t->GetLines()[0]->blocks.size(), 1u);
    EXPECT_FLOAT_EQ(t->GetLines()[0]->blocks[0]->width, 20);

    // When nothing selects at all, blocks simply have no characters.
    auto none = Make();
    font->faces = {};
    warnings.clear();
    // With no face at all, no characters are made: the count stays 0, and the three blocks for
    // "abc", the space and "d" stay empty. A single warning is given.
    EXPECT_EQ(none->AddText("abc d"), 0);
    EXPECT_EQ(none->GetLines()[0]->blocks.size(), 3u);
    EXPECT_FLOAT_EQ(none->GetContentWidth(), 0);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(TextLayerTest, VerticalLinesTurnButNotTheirGlyphs) {
    auto t = Make();
    CTextLayer::CProperty& p = t->GetProperty();
    p.vertical = true;
    p.face = "@Fake";
    p.anchorCenter = false;
    t->AddText("ab\nc");
    t->Arrange();
    for (const auto& line : t->GetLines()) {
        // Each line is turned by 90 while each glyph is left upright, so characters stand
        // unrotated in a vertical column.
        EXPECT_FLOAT_EQ(line->GetRotate(), 90);
        for (const auto& b : line->blocks)
            for (const auto& c : b->baseChars)
                EXPECT_FLOAT_EQ(c->GetRotate(), 0);
    }
    // Text runs down from the origin and the second line stands left of the first (corners are
    // those of the outer pixels).
    std::vector<TPoint<float>> points;
    t->CollectBounds(points, CMatrix2D(), false);
    // There are three glyphs with four corners each. The first column spans y 0 to 19, two 10-high
    // glyphs to the outer pixel. The second line stands 14 further left, at x -27 to -18 against
    // -13 to -4.
    ASSERT_EQ(points.size(), 12u);
    const auto column = [&](size_t from, size_t to, float& minX, float& maxX, float& minY, float& maxY) {
        minX = minY = 1e9f;
        maxX = maxY = -1e9f;
        for (size_t i = from; i < to; ++i) {
            minX = std::min(minX, points[i].x);
            maxX = std::max(maxX, points[i].x);
            minY = std::min(minY, points[i].y);
            maxY = std::max(maxY, points[i].y);
        }
    };
    float x0, x1, y0, y1;
    column(0, 8, x0, x1, y0, y1);
    EXPECT_FLOAT_EQ(y0, 0);
    EXPECT_FLOAT_EQ(y1, 19);
    EXPECT_FLOAT_EQ(x0, -13);
    EXPECT_FLOAT_EQ(x1, -4);
    column(8, 12, x0, x1, y0, y1);
    EXPECT_FLOAT_EQ(x0, -27);
    EXPECT_FLOAT_EQ(x1, -18);
}

// A marker 15 wide.
class CMarker : public CDisplayObject {
public:
    float GetWidth() const override { return 15; }
};

TEST_F(TextLayerTest, EndMarkerFollowsTheLastBlockOrGoesBelow) {
    struct TCase {
        const char* name;
        std::string text;
        bool hung;
        int where;  // 0 after the last block, 1 below the first, 2 on the empty line
    };
    const TCase cases[] = {
        {"room after the line", "12345678", true, 0},
        {"no room", "123456789", false, 1},
        {"hanging lets it stand in the margin", "123456789", true, 0},
        {"empty line", "1\n", true, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Make();
        t->GetProperty().hung = c.hung;
        t->AddText(c.text);
        auto marker = std::make_shared<CMarker>();
        // A second SetEndMarker call takes the first marker off the page, so exactly one is found.
        t->SetEndMarker(std::make_shared<CMarker>());
        t->SetEndMarker(marker);  // the first marker is taken away again
        int found = 0;
        for (const auto& line : t->GetLines()) {
            found += line->endMarker != nullptr;
            for (const auto& b : line->blocks)
                found += b->endMarker != nullptr;
        }
        EXPECT_EQ(found, 1);
        const Line& line = *t->GetLines().back();
        if (c.where == 0) {
            EXPECT_EQ(line.blocks.back()->endMarker, marker);
            EXPECT_FLOAT_EQ(marker->GetLeft(), 10);
            EXPECT_FLOAT_EQ(marker->GetTop(), 0);
        } else if (c.where == 1) {
            EXPECT_EQ(line.blocks.front()->endMarker, marker);
            EXPECT_FLOAT_EQ(marker->GetLeft(), 0);
            EXPECT_FLOAT_EQ(marker->GetTop(), 14);
        } else {
            EXPECT_EQ(line.endMarker, marker);
        }
    }
}

TEST_F(TextLayerTest, NewPageKeepsOrDropsTheOldLines) {
    auto t = Make();
    const std::vector<CTextLayer::CTweenInfo> out(1);
    // With nothing placed, NewPage keeps no old lines and leaves the single empty line.
    t->NewPage(out);  // nothing was placed: nothing happens
    EXPECT_TRUE(t->GetOldLines().empty());
    EXPECT_EQ(t->GetLines().size(), 1u);

    t->AddText("12345678901");
    const auto page = t->GetLines();
    t->NewPage(out);
    // The finished page is kept as the old lines, and the new page starts from zero: counter, line
    // index and y, and it is not arranged.
    EXPECT_EQ(t->GetOldLines(), page);
    EXPECT_EQ(t->GetLines().size(), 1u);
    EXPECT_TRUE(t->GetLines()[0]->blocks.empty());
    EXPECT_EQ(t->GetCharCounter(), 0);
    EXPECT_EQ(t->GetLineIndex(), 0);
    EXPECT_FLOAT_EQ(t->GetY(), 0);
    EXPECT_FALSE(t->IsArranged());

    t->AddText("a");
    // ClearPage discards the old lines as well.
    t->ClearPage();
    EXPECT_TRUE(t->GetOldLines().empty());

    // An explicit break alone is something placed.
    t->NewLine(false);
    t->NewPage(out);
    EXPECT_EQ(t->GetOldLines().size(), 2u);
}

TEST_F(TextLayerTest, PageHoldsAtMost65536Characters) {
    auto t = Make();
    t->GetProperty().size = 1;
    t->GetProperty().rubySize = 0;
    t->GetProperty().width = 1e6f;
    // A single block of MAX_PAGE_CHARS + 1 characters is refused outright. Filling to
    // MAX_PAGE_CHARS - 1 and then adding one more reaches the limit exactly, and "cd" comes back
    // whole.
    EXPECT_EQ(t->AddBlock(std::string(CTextLayer::MAX_PAGE_CHARS + 1, 'a'), ""),
              CTextLayer::RESULT_NEVER_FITS);
    EXPECT_EQ(t->GetCharCounter(), 0);
    EXPECT_EQ(t->AddBlock(std::string(CTextLayer::MAX_PAGE_CHARS - 1, 'a'), ""),
              CTextLayer::MAX_PAGE_CHARS - 1);
    EXPECT_EQ(t->AddText("b"), CTextLayer::MAX_PAGE_CHARS);
    std::string rest;
    EXPECT_EQ(t->AddText("cd", rest), CTextLayer::RESULT_PAGE_FULL);
    EXPECT_EQ(rest, "cd");
}

TEST_F(TextLayerTest, CloneCopiesThePageAndStaysApart) {
    auto t = Make();
    t->SetIndent("「」", 0, false);
    t->AddText("12「3456789012");
    t->Arrange();
    // Clone(true) copies lines, blocks and glyph layers separately: the pointers differ, and later
    // changes to the original leave the copy's counter at 13 and its x at 0.
    std::unique_ptr<CTextLayer> copy(dynamic_cast<CTextLayer*>(t->Clone(true)));
    ASSERT_TRUE(copy);
    const auto chars = Chars("12「3456789012");
    EXPECT_EQ(Describe(*copy, chars), Describe(*t, chars));
    EXPECT_EQ(copy->GetCharCounter(), t->GetCharCounter());
    EXPECT_EQ(copy->GetIndentDepth(), 1u);
    EXPECT_NE(copy->GetLines()[0], t->GetLines()[0]);
    EXPECT_NE(copy->GetLines()[0]->blocks[0], t->GetLines()[0]->blocks[0]);
    EXPECT_NE(copy->GetLines()[0]->blocks[0]->baseChars[0]->glyph,
              t->GetLines()[0]->blocks[0]->baseChars[0]->glyph);
    t->AddText("3");
    t->GetLines()[0]->blocks[0]->x = 99;
    EXPECT_EQ(copy->GetCharCounter(), 13);
    EXPECT_FLOAT_EQ(copy->GetLines()[0]->blocks[0]->x, 0);
    // The copy goes on with its own indent: the wrapped line starts after the bracket.
    copy->AddText("4567890");
    // The copy's second line is the 30-wide spacer plus "0124567" at 100. So "890" wraps to a
    // third line that starts with its own 30-wide spacer.
    EXPECT_FLOAT_EQ(copy->GetLines()[2]->blocks[0]->width, 30);

    std::unique_ptr<CTextLayer> blank(dynamic_cast<CTextLayer*>(t->Clone(false)));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->GetCharCounter(), 0);
    EXPECT_EQ(blank->GetLines().size(), 1u);
}

TEST_F(TextLayerTest, DrawArrangesAndContentSizesFollowTheCurrentPage) {
    auto t = Make();
    t->AddText("12345678901");
    EXPECT_FALSE(t->IsArranged());
    // Draw arranges the page if that has not been done yet.
    t->Draw(CMatrix2D(), 1.0f);
    EXPECT_TRUE(t->IsArranged());
    EXPECT_FLOAT_EQ(t->GetContentWidth(), 100);
    EXPECT_FLOAT_EQ(t->GetContentHeight(), 28);
    // The content measures 100 by 28, while GetWidth reports the layer's own width, 0.
    EXPECT_FLOAT_EQ(t->GetWidth(), 0);
    EXPECT_FLOAT_EQ(t->GetLines()[1]->GetTop(), 14);
}

}  // namespace
}  // namespace solvane
