/*
 * Checks how a font property set reads element attributes, prints itself as text, and saves to and
 * loads from the serializer. Attributes arrive through a callback that maps a name to a value or
 * to null. Most checks compare the ToText form, which lists every field in a fixed order. The
 * saved form is checked byte by byte for the default set, then through field ids, a full round
 * trip and a load that carries only some fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "font/FontProperty.h"

namespace solvane {
namespace {

using Attributes = std::map<std::string, std::string>;

// Adapts a map to the callback ReadAttributes takes: it returns a pointer to the value, valid
// while the map lives, or nullptr for a name the map lacks.
void Read(CFontProperty& p, const Attributes& attributes) {
    p.ReadAttributes([&](std::string_view name) -> const std::string* {
        const auto it = attributes.find(std::string(name));
        return it == attributes.end() ? nullptr : &it->second;
    });
}

// The text form of Default(): name, value pairs in a fixed order, ending with an empty style.
const char kDefaultText[] =
    "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,entireanchory,0,"
    "entirerotate,0,alpha,255,rotate,0,size,24,rubysize,8,spacetop,0,spacemiddle,0,spacebottom,0,"
    "kerning,0,rubykerning,0,entirexscale,100,entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,"
    "shadowcolor,0x0,outlinecolor,0x0,face,IPAexGothic,rubyface,IPAexGothic,anchorcenter,1,visible,1,"
    "vertical,0,hung,1,layermode,normal,align,left,style,";

CFontProperty Default() {
    CFontProperty p(MULTIBYTE::UTF_8);
    p.face = p.rubyFace = "IPAexGothic";  // plain ASCII keeps the expected texts readable
    return p;
}

TEST(FontProperty, DefaultSetAndItsTextForm) {
    // A set built without an encoding uses Shift_JIS, and its face is held as those bytes; only
    // the prefix of its text is compared, since the face comes later in it.
    const CFontProperty sjis;
    EXPECT_EQ(sjis.face, "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");
    EXPECT_EQ(CFontProperty(MULTIBYTE::UTF_8).rubyFace, "ＭＳ ゴシック");
    EXPECT_EQ(Default().ToText(), kDefaultText);
    EXPECT_EQ(sjis.ToText().rfind("font,left,0,top,0,width,640,height,480,entirealpha,255,", 0), 0u);
}

// Each case reads `first`, then `then`, into the default set and expects every snippet in the
// text form; a word the field does not know leaves what `first` set.
struct TAttributeCase {
    const char* name;
    Attributes first;
    Attributes then;
    std::vector<std::string> expected;
};

TEST(FontProperty, AttributesToTextForm) {
    // Worked values: size 300 keeps its low 8 bits (300 − 256 = 44), and ruby size −1 becomes 255.
    // 0.1 prints with nine significant digits as 0.100000001. A number is read from its leading
    // part, so "12abc" gives 12, " +3.5" gives 3.5 and "abc" gives 0, while overflow, nan and inf
    // give 0. Colours print in upper-case hex without leading zeros, with or without 0x on input.
    // Flags take an integer's truth, so "2" gives 1 and "true" gives 0.
    const TAttributeCase cases[] = {
        {"size keeps 8 bits", {{"size", "300"}}, {}, {",size,44,"}},
        {"negative ruby size", {{"rubysize", "-1"}}, {}, {",rubysize,255,"}},
        {"alpha 128 prints back", {{"alpha", "128"}}, {}, {",alpha,128,"}},
        {"alpha 25.5 prints back",
         {{"alpha", "25.5"}, {"entirealpha", "0"}},
         {},
         {",entirealpha,0,", ",alpha,25.5,"}},
        {"nine digits", {{"rotate", "0.1"}, {"kerning", "-2"}}, {}, {",rotate,0.100000001,", ",kerning,-2,"}},
        {"scales in percent",
         {{"xscale", "50"}, {"entireyscale", "250"}},
         {},
         {",xscale,50,", ",entireyscale,250,"}},
        {"leading number",
         {{"left", "12abc"}, {"top", " +3.5"}, {"width", "abc"}},
         {},
         {",left,12,top,3.5,width,0,"}},
        {"no infinity or nan",
         {{"height", "1e999"}, {"spacetop", "nan"}, {"spacebottom", "inf"}},
         {},
         {",height,0,", ",spacetop,0,", ",spacebottom,0,"}},
        {"colour with and without 0x",
         {{"color", "00FF00"}, {"shadowcolor", "0x00FF00"}, {"outlinecolor", "ff0000"}},
         {},
         {",color,0xFF00,shadowcolor,0xFF00,outlinecolor,0xFF0000,"}},
        {"colour that is no number", {{"color", "green"}}, {}, {",color,0x0,"}},
        {"flags are integers",
         {{"visible", "0"}, {"anchorcenter", "2"}, {"vertical", "true"}, {"hung", "0"}},
         {},
         {",anchorcenter,1,visible,0,vertical,0,hung,0,"}},
        {"faces as written",
         {{"face", "DejaVu Sans"}, {"rubyface", ""}},
         {},
         {",face,DejaVu Sans,rubyface,,"}},
        {"layer mode words", {{"layermode", "screen"}}, {{"layermode", "Screen"}}, {",layermode,screen,"}},
        {"layer mode multiply", {{"layermode", "multiply"}}, {}, {",layermode,multiply,"}},
        {"align words", {{"align", "equalize"}}, {{"align", "middle"}}, {",align,equalize,"}},
        {"style list", {{"style", "outline_shadow,bold"}}, {}, {",style,shadow\\,outline\\,bold"}},
        {"every style",
         {{"style", "strikeout,underline,italic,bold,outline,shadow,single,unknown"}},
         {},
         {",style,single\\,shadow\\,outline\\,bold\\,italic\\,underline\\,strikeout"}},
        {"empty style clears", {{"style", "bold,italic"}}, {{"style", ""}}, {",align,left,style,"}},
        {"size alone keeps the rest",
         {{"kerning", "3"}, {"color", "123456"}},
         {{"size", "30"}},
         {",size,30,", ",kerning,3,", ",color,0x123456,"}},
    };
    // Words are case-sensitive: "Screen" and "middle" are unknown and leave the value that `first`
    // set, while an empty style clears it. Styles print in one fixed order with escaped commas;
    // outline_shadow sets two of them and unknown words drop out.
    for (const TAttributeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFontProperty p = Default();
        Read(p, c.first);
        Read(p, c.then);
        const std::string text = p.ToText();
        for (const std::string& e : c.expected)
            EXPECT_NE(text.find(e), std::string::npos) << e << " in " << text;
    }
}

TEST(FontProperty, StoredValues) {
    CFontProperty p = Default();
    Read(p,
         {{"alpha", "128"}, {"style", "outline_shadow,bold"}, {"layermode", "multiply"}, {"xscale", "50"}});
    // alpha is stored as a fraction of 255, so 128 becomes 128 / 255; EXPECT_EQ checks that exact
    // division and EXPECT_FLOAT_EQ pins its value.
    EXPECT_EQ(p.alpha, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(p.alpha, 0.501960814f);
    // outline_shadow and bold set three distinct bits.
    EXPECT_EQ(p.style, 2 | 4 | 8);
    EXPECT_EQ(p.layerMode, 2);
    // Percent scales are stored as factors: 50 becomes 0.5.
    EXPECT_EQ(p.xScale, 0.5f);

    // An empty element changes nothing.
    const std::string before = p.ToText();
    Read(p, {});
    EXPECT_EQ(p.ToText(), before);
}

// The value's bytes in host order, used to build the expected saved bytes.
template <class T>
std::vector<uint8_t> Le(T v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

TEST(FontProperty, SavedBytesOfTheDefaultSet) {
    CSerializer w;
    CFontProperty(MULTIBYTE::SHIFT_JIS).save(w);
    const std::vector<uint8_t> bytes = w.finish().toVector();

    std::vector<uint8_t> expected;
    const auto add = [&](const std::vector<uint8_t>& b) {
        expected.insert(expected.end(), b.begin(), b.end());
    };
    add(Le(int32_t{1}));  // format version
    // Entire alpha appears as 1.0, the stored fraction of 255.
    for (float f : {0.0f, 0.0f, 640.0f, 480.0f, 1.0f, 0.0f, 0.0f})
        add(Le(f));  // left .. entire anchor y
    add({1});        // anchor centre
    for (float f : {1.0f, 1.0f, 0.0f})
        add(Le(f));       // entire scales, rotate
    add(Le(int32_t{0}));  // layer mode
    add({1});             // visible
    for (float f : {1.0f, 1.0f, 1.0f, 0.0f})
        add(Le(f));  // alpha, scales, rotate
    // Each face string is an int32 byte count followed by the bytes, written once for the face and
    // once for the ruby face.
    const std::string face = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
    for (int i = 0; i < 2; ++i) {
        add(Le(static_cast<int32_t>(face.size())));
        add(std::vector<uint8_t>(face.begin(), face.end()));
    }
    // Size and ruby size take one byte each, which matches the 8-bit wrap in the text tests.
    add({24, 8});  // size, ruby size
    for (int i = 0; i < 5; ++i)
        add(Le(0.0f));
    for (uint32_t c : {0xFFFFFFu, 0u, 0u})
        add(Le(c));
    for (int32_t v : {0, 0})
        add(Le(v));  // align, style
    add({0, 1});     // vertical, hung
    // Only a prefix is compared; the bytes after it are what the MODE_END_TABLE reader below looks
    // fields up in.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())),
              expected);

    // Every field can be found by its id: the hung flag is field 31, the face field 1.
    CSerializer r(CMemory(bytes), CSerializer::MODE_END_TABLE);
    bool hung = false;
    EXPECT_TRUE(r.getField(31, hung));
    EXPECT_TRUE(hung);
    std::string readFace;
    EXPECT_TRUE(r.getField(1, readFace));
    EXPECT_EQ(readFace, face);
    int32_t version = 0;
    // Field 35 holds the format version that is written first.
    EXPECT_TRUE(r.getField(35, version));
    EXPECT_EQ(version, 1);
}

TEST(FontProperty, SaveAndLoadRoundTrip) {
    CFontProperty p = Default();
    // Every attribute is set away from its default, so a field that save or load dropped would
    // show up in the text comparison.
    Read(p, {{"left", "-3.25"},
             {"top", "7"},
             {"width", "320"},
             {"height", "99.5"},
             {"entirealpha", "10"},
             {"entireanchorx", "4"},
             {"entireanchory", "5"},
             {"anchorcenter", "0"},
             {"entirexscale", "150"},
             {"entireyscale", "75"},
             {"entirerotate", "30"},
             {"layermode", "add"},
             {"visible", "0"},
             {"alpha", "200"},
             {"xscale", "120"},
             {"yscale", "80"},
             {"rotate", "-15"},
             {"face", "DejaVu Sans"},
             {"rubyface", "IPAexMincho"},
             {"size", "40"},
             {"rubysize", "12"},
             {"spacetop", "1"},
             {"spacemiddle", "2"},
             {"spacebottom", "3"},
             {"kerning", "4"},
             {"rubykerning", "5"},
             {"color", "102030"},
             {"shadowcolor", "405060"},
             {"outlinecolor", "708090"},
             {"align", "right"},
             {"style", "bold,underline"},
             {"vertical", "1"},
             {"hung", "0"}});
    CSerializer w;
    p.save(w);
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    CFontProperty loaded;
    loaded.load(r);
    EXPECT_EQ(loaded.ToText(), p.ToText());
}

TEST(FontProperty, AbsentFieldsKeepTheirValues) {
    CSerializer w;
    // Only size (field 20, the byte 44) and face (field 1) are written; kerning and style, read
    // before the load, must survive it.
    w.putField(20, uint8_t{44});
    w.putField(1, std::string("DejaVu Serif"));
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    CFontProperty p = Default();
    Read(p, {{"kerning", "3"}, {"style", "italic"}});
    p.load(r);
    CFontProperty expected = Default();
    Read(expected, {{"kerning", "3"}, {"style", "italic"}, {"size", "44"}, {"face", "DejaVu Serif"}});
    EXPECT_EQ(p.ToText(), expected.ToText());
}

}  // namespace
}  // namespace solvane
