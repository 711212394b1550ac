// The attribute reader every tag uses: integers, decimal fractions, colours, lists and flags
// over valid, edge and malformed texts; and the layer properties and pixel edits tags make of
// elements for the display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/SolvaneLayer.h"
#include "script/ScriptBlock.h"
#include "script/tags/Attributes.h"
#include "script/tags/LayerTags.h"

namespace solvane {
namespace {

// Wraps an attribute list in an element so that CAttributes, tags::PixelEdit and
// tags::LayerProperties can be fed plain lists. Every element made here has the same name and the
// same third argument, so the cases differ only in their attributes.
CScriptBlock Element(const CScriptBlock::ATTRIBUTE_LIST& attributes) {
    return CScriptBlock("lyprop", attributes, 1);
}

// The reader skips leading whitespace and takes one optional sign that must touch the digits. It
// then reads decimal digits up to the first other character, so "3.9" gives 3 and "1e3" gives 1.
// It returns 0 when no digit follows; "0x1F" stops at the 'x' after reading 0. Values outside
// int32 saturate, so "2147483648" gives INT32_MAX and the long negative text gives INT32_MIN.
TEST(AttributesTest, IntegersAreLeadingDecimalNumbers) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42},
        {"  -17px", -17},
        {"+8", 8},
        {"\t\n9", 9},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"0x1F", 0},
        {"3.9", 3},
        {"1e3", 1},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    // Streaming the text into the failure message names the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ(tags::Integer(c.text), c.value) << c.text;
}

// A decimal is an optional sign, then digits with an optional fraction, then an exponent only when
// digits follow it. So "7e" and "7e+" stop before the 'e' and give 7. Texts a C library would read
// as words, hexadecimal or an out-of-range double give 0, not NaN or infinity. "1e400" gives 0
// rather than a huge value.
TEST(AttributesTest, DecimalsRefuseWhatIsNotDecimal) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12.5", 12.5},
        {" -3.25rest", -3.25},
        {".5", 0.5},
        {"5.", 5},
        {"+1e2", 100},
        {"2E-1", 0.2},
        {"7e", 7},
        {"7e+", 7},
        {"", 0},
        {".", 0},
        {"-", 0},
        {"e5", 0},
        // A C library would read these as not-a-number, infinity or hexadecimal.
        {"nan", 0},
        {"NAN(1)", 0},
        {"inf", 0},
        {"-Infinity", 0},
        {"0x1A", 0},
        {"0x1p4", 0},
        {"1e400", 0},
        {"-1e400", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(tags::Decimal(c.text), c.value) << c.text;
    // Finite as a double but beyond single precision.
    EXPECT_EQ(tags::DecimalFloat("1e39"), 0.0f);
    // -2.5 is exact in single precision, so narrowing it keeps its value and its sign.
    EXPECT_EQ(tags::DecimalFloat("-2.5"), -2.5f);
    // EXPECT_DOUBLE_EQ above treats -0.0 as equal to 0. This check adds that a refused "nan" gives
    // a positive zero.
    EXPECT_FALSE(std::signbit(tags::Decimal("nan")));
}

// Colours are hexadecimal with an optional "0x" or "0X" prefix, and leading space is skipped.
// Reading stops at the first non-hex character, so "12zz" gives 0x12. A sign is refused, and a
// bare prefix gives 0. Nine digits exceed 32 bits, and "123456789" saturates to 0xFFFFFFFF.
TEST(AttributesTest, ColoursAreHexadecimal) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {{"FF000000", 0xFF000000},
                 {"0x00ffffff", 0x00FFFFFF},
                 {"0X12", 0x12},
                 {" 12ab", 0x12AB},
                 {"12zz", 0x12},
                 {"", 0},
                 {"zz", 0},
                 {"0x", 0},
                 {"-FF", 0},
                 {"123456789", 0xFFFFFFFF}};
    // Each case's text goes into the failure message to identify it.
    for (const auto& c : cases)
        EXPECT_EQ(tags::Colour(c.text), c.value) << c.text;
}

// List takes the text, whether "\," escapes a comma, and the most parts allowed. FourNumbers needs
// exactly four parts and reads each part as a decimal.
TEST(AttributesTest, ListsAndFourNumbers) {
    using Parts = std::vector<std::string>;
    // Empty parts between commas are kept as empty strings, not dropped.
    EXPECT_EQ(tags::List("a,b,,c", false, 8), Parts({"a", "b", "", "c"}));
    // Empty text is one empty part, not an empty list.
    EXPECT_EQ(tags::List("", false, 8), Parts({""}));
    // With escapes on, "\," joins the two sides into one part and loses the backslash.
    EXPECT_EQ(tags::List("a\\,b,c", true, 8), Parts({"a,b", "c"}));
    // With escapes off, the backslash is an ordinary character and the comma still splits.
    EXPECT_EQ(tags::List("a\\,b,c", false, 8), Parts({"a\\", "b", "c"}));
    // A lone backslash at the end escapes nothing and is kept as it is.
    EXPECT_EQ(tags::List("trailing\\", true, 8), Parts({"trailing\\"}));
    // Three parts against a limit of two refuse the whole list rather than truncating it.
    EXPECT_EQ(tags::List("1,2,3", false, 2), std::nullopt);

    using Four = std::array<float, 4>;
    EXPECT_EQ(tags::FourNumbers("1,2.5,-3,4px", false), Four({1, 2.5f, -3, 4}));
    // The parts are " 1", " 2 ", "x" and "". Leading spaces are skipped and trailing text is
    // ignored. The unreadable and empty parts give 0 but still count toward the four.
    EXPECT_EQ(tags::FourNumbers(" 1, 2 ,x,", false), Four({1, 2, 0, 0}));
    EXPECT_EQ(tags::FourNumbers("1,2,3", false), std::nullopt);
    EXPECT_EQ(tags::FourNumbers("1,2,3,4,5", false), std::nullopt);
    EXPECT_EQ(tags::FourNumbers("1\\,5,2,3,4", true), Four({1, 2, 3, 4}));  // "1,5" is one part
    // The escaped comma makes "3,4" one part, so only three parts remain and the result is
    // refused.
    EXPECT_EQ(tags::FourNumbers("1,2,3\\,4", true), std::nullopt);
    // Each part goes through the same decimal rules, so NaN, infinity and hex parts become 0.
    EXPECT_EQ(tags::FourNumbers("nan,inf,0x10,1", false), Four({0, 0, 0, 1}));
}

// A default is used only when the attribute is missing. A present but empty value is read like any
// other text, so for numbers it gives 0.
TEST(AttributesTest, AbsentDiffersFromEmpty) {
    const CScriptBlock element =
        Element({{"n", "12"}, {"empty", ""}, {"off", "0"}, {"on", "no"}, {"c", "ff"}});
    // CAttributes reads from the element passed to it. The accessors below take a key and, where
    // one is given, a default.
    const CAttributes a(element);
    EXPECT_EQ(a.integer("n", 5), 12);
    EXPECT_EQ(a.integer("missing", 5), 5);
    // The empty value is present, so it reads as 0 and the default 5 is ignored.
    EXPECT_EQ(a.integer("empty", 5), 0);
    EXPECT_EQ(a.optionalInteger("missing"), std::nullopt);
    // The optional form tells absent (nullopt) apart from present-but-empty (0).
    EXPECT_EQ(a.optionalInteger("empty"), 0);
    EXPECT_EQ(a.decimal("missing", 1.5), 1.5);
    // "12" read as a float, through the same decimal rules.
    EXPECT_EQ(a.optionalFloat("n"), 12.0f);
    // "ff" stays 0xFF; no alpha byte is added to a short colour.
    EXPECT_EQ(a.colour("c"), 0xFFu);
    EXPECT_EQ(a.colour("missing", 7), 7u);
    // Flags: false only when absent or exactly "0"; an empty value or a word is on.
    EXPECT_FALSE(a.flag("missing"));
    EXPECT_FALSE(a.flag("off"));
    EXPECT_TRUE(a.flag("empty"));
    EXPECT_TRUE(a.flag("on"));
    EXPECT_EQ(a.optionalFlag("missing"), std::nullopt);
    // Unlike "missing", "0" gives an engaged optional holding false.
    EXPECT_EQ(a.optionalFlag("off"), false);
    // text returns an empty string for an absent key.
    EXPECT_EQ(a.text("missing"), "");
}

// Modes match exactly and are case-sensitive, so "Gray" is unknown. Words that are not modes,
// empty text and an absent attribute all give MODE_UNKNOWN.
TEST(PixelEditReadingTest, ModesAreExactWordsAndValuesAreRead) {
    const struct {
        const char* mode;
        int value;
    } modes[] = {{"negative", CPixelEdit::MODE_NEGATIVE}, {"gray", CPixelEdit::MODE_GRAY},
                 {"sepia", CPixelEdit::MODE_SEPIA},       {"add", CPixelEdit::MODE_ADD},
                 {"multiply", CPixelEdit::MODE_MULTIPLY}, {"blend", CPixelEdit::MODE_BLEND},
                 {"Gray", CPixelEdit::MODE_UNKNOWN},      {"invert", CPixelEdit::MODE_UNKNOWN},
                 {"", CPixelEdit::MODE_UNKNOWN}};
    for (const auto& m : modes)
        EXPECT_EQ(tags::PixelEdit(Element({{"mode", m.mode}})).mode, m.value) << m.mode;
    EXPECT_EQ(tags::PixelEdit(Element({})).mode, CPixelEdit::MODE_UNKNOWN);

    // Each field is read by the matching reader: color as a hex colour, file as text, and left and
    // top as integers.
    const CPixelEdit edit = tags::PixelEdit(Element(
        {{"mode", "blend"}, {"color", "0x01020304"}, {"file", "f.png"}, {"left", "-2px"}, {"top", "0x9"}}));
    EXPECT_EQ(edit.color, 0x01020304u);
    EXPECT_EQ(edit.file, "f.png");
    // "-2px" reads its leading integer, -2.
    EXPECT_EQ(edit.left, -2);
    // Integers are decimal only, so "0x9" stops at the 'x' after reading 0.
    EXPECT_EQ(edit.top, 0);
}

// Each case builds properties from an element, applies them to a fresh layer and checks the
// layer's pending body. Alpha maps 0–255 onto 0–1, scales are percentages, and rotate is wrapped
// to 0–359.
TEST(LayerPropertiesTest, ElementsSetTheLayerTable) {
    struct Case {
        CScriptBlock::ATTRIBUTE_LIST attributes;
        std::function<void(const IDisplayObject&)> check;
    };
    // A default TRect is what GetClip returns when no clip has been set. Refused clip texts must
    // leave it that way.
    const TRect<float> noClip;
    const std::vector<Case> cases = {
        {{{"left", "12"}, {"top", "-3.5"}},
         [](const IDisplayObject& b) {
             EXPECT_EQ(b.GetLeft(), 12);
             EXPECT_EQ(b.GetTop(), -3.5f);
         }},
        {{{"alpha", "255"}}, [](const IDisplayObject& b) { EXPECT_EQ(b.GetAlpha(), 1.0f); }},
        {{{"alpha", "51"}}, [](const IDisplayObject& b) { EXPECT_FLOAT_EQ(b.GetAlpha(), 0.2f); }},
        {{{"xscale", "50"}, {"yscale", "250"}},
         [](const IDisplayObject& b) {
             EXPECT_FLOAT_EQ(b.GetXScale(), 0.5f);
             EXPECT_FLOAT_EQ(b.GetYScale(), 2.5f);
         }},
        {{{"rotate", "370"}, {"anchorx", "4"}, {"anchory", "6"}},
         [](const IDisplayObject& b) {
             // 370 degrees wraps to 10.
             EXPECT_EQ(b.GetRotate(), 10);
             EXPECT_EQ(b.GetAnchorX(), 4);
             EXPECT_EQ(b.GetAnchorY(), 6);
         }},
        // A leading number counts, the rest is ignored; no number gives 0.
        {{{"left", "12px"}, {"top", "abc"}, {"anchorx", ""}},
         [](const IDisplayObject& b) {
             EXPECT_EQ(b.GetLeft(), 12);
             EXPECT_EQ(b.GetTop(), 0);
             EXPECT_EQ(b.GetAnchorX(), 0);
         }},
        // Only decimal numbers: the words and hexadecimal a C library would take give 0.
        {{{"left", "nan"}, {"top", "inf"}, {"rotate", "0x10"}, {"anchorx", "1e2"}},
         [](const IDisplayObject& b) {
             EXPECT_EQ(b.GetLeft(), 0);
             EXPECT_EQ(b.GetTop(), 0);
             EXPECT_EQ(b.GetRotate(), 0);
             // "1e2" is a decimal with an exponent, so it gives 100. "0x10" stops at the 'x' after
             // reading 0.
             EXPECT_EQ(b.GetAnchorX(), 100);
         }},
        {{{"reversex", "0"}, {"reversey", "yes"}, {"visible", "0"}},
         [](const IDisplayObject& b) {
             EXPECT_FALSE(b.GetReverseX());
             // Any value but "0" turns a flag on, including a word like "yes".
             EXPECT_TRUE(b.GetReverseY());
             // visible "0" hides the layer.
             EXPECT_FALSE(b.GetVisible());
         }},
        {{{"clip", "1,2,30,40"}},
         [](const IDisplayObject& b) { EXPECT_EQ(b.GetClip(), TRect<float>::FromSize(1, 2, 30, 40)); }},
        {{{"clip", "1,2,30"}}, [noClip](const IDisplayObject& b) { EXPECT_EQ(b.GetClip(), noClip); }},
        {{{"clip", "1,2,30,40,5"}}, [noClip](const IDisplayObject& b) { EXPECT_EQ(b.GetClip(), noClip); }},
        // No escapes in a clip: the backslash only ends the first number.
        {{{"clip", "1\\,2,30,40"}},
         [](const IDisplayObject& b) { EXPECT_EQ(b.GetClip(), TRect<float>::FromSize(1, 2, 30, 40)); }},
        {{{"layermode", "add"}}, [](const IDisplayObject& b) { EXPECT_EQ(b.GetLayerMode(), 1); }},
        {{{"layermode", "multiply"}}, [](const IDisplayObject& b) { EXPECT_EQ(b.GetLayerMode(), 2); }},
        {{{"layermode", "screen"}}, [](const IDisplayObject& b) { EXPECT_EQ(b.GetLayerMode(), 4); }},
        {{{"layermode", "Add"}}, [](const IDisplayObject& b) { EXPECT_EQ(b.GetLayerMode(), 0); }},
    };
    // A fresh layer per case keeps earlier properties from leaking into later checks. SCOPED_TRACE
    // names the case index on failure.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        CSolvaneLayer layer(nullptr, nullptr);
        layer.ApplyProperties(tags::LayerProperties(Element(cases[i].attributes)));
        // Properties land on the pending body, which is the one checked here.
        cases[i].check(*layer.GetPendingBody());
    }

    // An unknown word leaves a mode set before alone; "normal" resets it.
    CSolvaneLayer layer(nullptr, nullptr);
    layer.ApplyProperties(tags::LayerProperties(Element({{"layermode", "screen"}})));
    layer.ApplyProperties(tags::LayerProperties(Element({{"layermode", "colorkey"}})));
    // "colorkey" is not a known layer mode, so the earlier screen mode (4) stays.
    EXPECT_EQ(layer.GetPendingBody()->GetLayerMode(), 4);
    layer.ApplyProperties(tags::LayerProperties(Element({{"layermode", "normal"}})));
    // "normal" sets mode 0 explicitly, unlike an unknown word.
    EXPECT_EQ(layer.GetPendingBody()->GetLayerMode(), 0);
}

}  // namespace
}  // namespace solvane
