// Font properties: attribute reading, the element text form and the saved form. Numbers are read
// and written without the C locale, so a game shows the same sizes on every desktop.
#include "font/FontProperty.h"

#include <charconv>
#include <cmath>
#include <span>

#include "base/Ini.h"

namespace solvane {

namespace {

// Matches the space character and the control range tab through carriage return (tab, newline,
// vertical tab, form feed, return), without asking the locale.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The leading decimal number of the text, 0 when there is none. A value that is not finite
// (overflow, "inf", "nan") is no number either: it would poison every position computed from it.
double LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // std::from_chars takes a leading '-' but not a '+', so a '+' is stepped over here. For
    // example, "  +12.5px" reads 12.5 and "-3" reads -3.
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0;
    // The end is not needed: trailing text such as "px" is allowed and ignored. Text with no
    // digits, such as "abc", fails and reads 0.
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    (void)end;
    if (error != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

// The leading hexadecimal number, after an optional 0x; a value beyond 32 bits is clamped.
uint32_t LeadingHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // The 0x prefix is removed by hand because from_chars in base 16 does not accept it. The size
    // check cannot underflow, since i never passes text.size().
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint32_t v = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), v, 16);
    (void)end;
    // Nine or more significant hex digits overflow 32 bits and read 0xFFFFFFFF. Text that is not
    // hex at all, such as "#FF0000" or a '-', reads 0.
    if (error == std::errc::result_out_of_range) return 0xFFFFFFFFu;
    return error == std::errc() ? v : 0;
}

// Integer attributes go through the same conversion as ini values, so both are read alike.
int32_t LeadingInt(const std::string& text) {
    return CIni::ToInt(text);
}

// Nine significant digits are enough to bring any float back exactly. The general format drops
// trailing zeros, so 128.0f prints "128" and 0.5f prints "0.5". On a conversion error nothing is
// appended.
void AppendFloat(std::string& out, float v) {
    char buffer[32];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v), std::chars_format::general, 9);
    if (error == std::errc()) out.append(buffer, end);
}

// Writes uppercase hex digits with no zero padding. For example, 0xff8000 gives "0xFF8000" and 0
// gives "0x0".
void AppendHex(std::string& out, uint32_t v) {
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, 16);
    out += "0x";
    for (const char* p = buffer; error == std::errc() && p != end; ++p)
        out += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
}

// Pairs an element word with the value stored for it. The same tables are read word to value by
// ReadWord and value to word by ToText.
struct TWord {
    std::string_view word;
    int32_t value;
};
using WordTable = std::span<const TWord>;

// Layer mode 3 has no word, so a layerMode of 3 (or any other value not listed) is left out of
// ToText.
constexpr TWord kLayerModes[] = {{"normal", 0}, {"add", 1}, {"multiply", 2}, {"screen", 4}};
constexpr TWord kAligns[] = {{"left", CTextProperty::ALIGN_LEFT},
                             {"center", CTextProperty::ALIGN_CENTER},
                             {"right", CTextProperty::ALIGN_RIGHT},
                             {"equalize", CTextProperty::ALIGN_EQUALIZE}};
// Style words in the order the text form lists the bits.
constexpr TWord kStyleWords[] = {
    {"single", CTextProperty::STYLE_SINGLE},      {"shadow", CTextProperty::STYLE_SHADOW},
    {"outline", CTextProperty::STYLE_OUTLINE},    {"bold", CTextProperty::STYLE_BOLD},
    {"italic", CTextProperty::STYLE_ITALIC},      {"underline", CTextProperty::STYLE_UNDERLINE},
    {"strikeout", CTextProperty::STYLE_STRIKEOUT}};

// A word of the table: its value, or the field unchanged for any other word.
void ReadWord(const std::string& text, WordTable table, int32_t& field) {
    // Matches exactly and with case, so "Center" leaves the field as it is. If a table held a word
    // twice, the last match would win.
    for (const auto& [word, value] : table)
        if (text == word) field = value;
}

// Splits the list at each plain ',' and ORs together the bits of the items it knows. Unknown items
// add nothing, and an empty list gives 0. For example, "bold,italic" gives 8|16 = 24, and
// "outline_shadow" gives 2|4 = 6.
int32_t StyleBits(std::string_view list) {
    int32_t bits = 0;
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        if (item == "outline_shadow") bits |= CTextProperty::STYLE_SHADOW | CTextProperty::STYLE_OUTLINE;
        for (const auto& [word, value] : kStyleWords)
            if (item == word) bits |= value;
        // The last item is the one with no comma after it. substr(0, npos) above has already taken
        // all the rest.
        if (comma == std::string_view::npos) return bits;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

// rubyFace copies face, which works only because face is declared before rubyFace in CTextProperty
// and so is built first.
CTextProperty::CTextProperty(MULTIBYTE encoding) : face(DefaultFace(encoding)), rubyFace(face) {}

// Each case returns the same face name, as bytes of its own encoding. Shift_JIS and any value not
// listed fall through to the final return.
std::string CTextProperty::DefaultFace(MULTIBYTE encoding) {
    switch (encoding) {
        case MULTIBYTE::UTF_8:
            return "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
        case MULTIBYTE::EUC_JP:
            return "\xA3\xCD\xA3\xD3 \xA5\xB4\xA5\xB7\xA5\xC3\xA5\xAF";
        case MULTIBYTE::SHIFT_JIS:
            break;
    }
    return "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
}

// Each lambda looks its attribute up once and writes the field only when the attribute exists.
// Scaled numbers are divided in double before narrowing to float. For example, alpha "128" stores
// 128/255 ≈ 0.502, and xscale "150" stores 1.5.
void CFontProperty::ReadAttributes(const AttributeLookup& attribute) {
    const auto number = [&](std::string_view name, float& field, double scale = 1) {
        if (const std::string* v = attribute(name)) field = static_cast<float>(LeadingNumber(*v) / scale);
    };
    const auto integerFlag = [&](std::string_view name, bool& field) {
        // Any nonzero integer counts as true. Text with no number reads 0 and so false.
        if (const std::string* v = attribute(name)) field = LeadingInt(*v) != 0;
    };
    const auto byteSize = [&](std::string_view name, uint8_t& field) {
        // Keeps only the low 8 bits. For example, 300 stores 44 and -1 stores 255.
        if (const std::string* v = attribute(name)) field = static_cast<uint8_t>(LeadingInt(*v) & 0xFF);
    };
    const auto colour = [&](std::string_view name, uint32_t& field) {
        if (const std::string* v = attribute(name)) field = LeadingHex(*v);
    };
    const auto text = [&](std::string_view name, std::string& field) {
        if (const std::string* v = attribute(name)) field = *v;
    };
    const auto word = [&](std::string_view name, WordTable table, int32_t& field) {
        if (const std::string* v = attribute(name)) ReadWord(*v, table, field);
    };

    number("left", left);
    number("top", top);
    number("width", width);
    number("height", height);
    number("entirealpha", entireAlpha, 255);
    number("entireanchorx", entireAnchorX);
    number("entireanchory", entireAnchorY);
    number("entirerotate", entireRotate);
    integerFlag("anchorcenter", anchorCenter);
    number("entirexscale", entireXScale, 100);
    number("entireyscale", entireYScale, 100);
    word("layermode", kLayerModes, layerMode);
    integerFlag("visible", visible);
    number("alpha", alpha, 255);
    number("xscale", xScale, 100);
    number("yscale", yScale, 100);
    number("rotate", rotate);
    text("face", face);
    text("rubyface", rubyFace);
    byteSize("size", size);
    byteSize("rubysize", rubySize);
    number("spacetop", spaceTop);
    number("spacemiddle", spaceMiddle);
    number("spacebottom", spaceBottom);
    number("kerning", kerning);
    number("rubykerning", rubyKerning);
    colour("color", color);
    colour("shadowcolor", shadowColor);
    colour("outlinecolor", outlineColor);
    word("align", kAligns, align);
    // A style attribute replaces every style bit rather than adding to them. An empty value clears
    // them all.
    if (const std::string* v = attribute("style")) style = StyleBits(*v);
    integerFlag("vertical", vertical);
    integerFlag("hung", hung);
}

// Writes "font" and then a ",name,value" pair for each field. The order is fixed and differs from
// the order in which ReadAttributes reads them.
std::string CFontProperty::ToText() const {
    std::string out = "font";
    const auto name = [&out](std::string_view n) {
        out += ',';
        out += n;
        out += ',';
    };
    const auto number = [&](std::string_view n, float v) {
        name(n);
        AppendFloat(out, v);
    };
    const auto integer = [&](std::string_view n, int v) {
        name(n);
        out += std::to_string(v);
    };
    const auto hex = [&](std::string_view n, uint32_t v) {
        name(n);
        AppendHex(out, v);
    };
    const auto text = [&](std::string_view n, const std::string& v) {
        name(n);
        out += v;
    };
    // A value missing from the table writes nothing at all, not even the name. So the pair
    // disappears rather than printing a number.
    const auto word = [&](std::string_view n, WordTable table, int32_t v) {
        for (const auto& [w, value] : table) {
            if (value != v) continue;
            name(n);
            out += w;
            return;
        }
    };

    // Scaled values are multiplied in single precision, as they are stored, so that an alpha
    // read as 128 prints as 128 again.
    number("left", left);
    number("top", top);
    number("width", width);
    number("height", height);
    number("entirealpha", entireAlpha * 255.0f);
    number("entireanchorx", entireAnchorX);
    number("entireanchory", entireAnchorY);
    number("entirerotate", entireRotate);
    number("alpha", alpha * 255.0f);
    number("rotate", rotate);
    // size is passed as int, so to_string prints the number 24 rather than a character.
    integer("size", size);
    integer("rubysize", rubySize);
    number("spacetop", spaceTop);
    number("spacemiddle", spaceMiddle);
    number("spacebottom", spaceBottom);
    number("kerning", kerning);
    number("rubykerning", rubyKerning);
    number("entirexscale", entireXScale * 100.0f);
    number("entireyscale", entireYScale * 100.0f);
    number("xscale", xScale * 100.0f);
    number("yscale", yScale * 100.0f);
    hex("color", color);
    hex("shadowcolor", shadowColor);
    hex("outlinecolor", outlineColor);
    // Faces are written as their raw bytes, in the game's encoding.
    text("face", face);
    text("rubyface", rubyFace);
    integer("anchorcenter", anchorCenter ? 1 : 0);
    integer("visible", visible ? 1 : 0);
    integer("vertical", vertical ? 1 : 0);
    integer("hung", hung ? 1 : 0);
    word("layermode", kLayerModes, layerMode);
    word("align", kAligns, align);
    // The style name is always written, even when no bit is set; then the text ends in "style,".
    // Words follow kStyleWords order whatever order they were read in. For example, style 24 gives
    // "style,bold\,italic".
    name("style");
    bool first = true;
    for (const auto& [w, bit] : kStyleWords) {
        if (!(style & bit)) continue;
        if (!first) out += "\\,";  // a comma escaped for the element text form
        out += w;
        first = false;
    }
    return out;
}

// Each id must keep its field for good, because load pairs values with fields by id alone. The ids
// are not in field order: 33 and 34 came after 31, and the version is 35.
void CFontProperty::save(CSerializer& s) const {
    s.putField(35, FORMAT_VERSION);
    s.putField(3, left);
    s.putField(4, top);
    s.putField(5, width);
    s.putField(6, height);
    s.putField(10, entireAlpha);
    s.putField(7, entireAnchorX);
    s.putField(8, entireAnchorY);
    s.putField(9, anchorCenter);
    s.putField(11, entireXScale);
    s.putField(12, entireYScale);
    s.putField(13, entireRotate);
    s.putField(14, layerMode);
    s.putField(15, visible);
    s.putField(16, alpha);
    s.putField(17, xScale);
    s.putField(18, yScale);
    s.putField(19, rotate);
    s.putField(1, face);
    s.putField(2, rubyFace);
    s.putField(20, size);
    s.putField(21, rubySize);
    s.putField(22, spaceTop);
    s.putField(23, spaceMiddle);
    s.putField(24, spaceBottom);
    s.putField(33, kerning);
    s.putField(34, rubyKerning);
    s.putField(25, color);
    s.putField(26, shadowColor);
    s.putField(27, outlineColor);
    s.putField(28, align);
    s.putField(29, style);
    s.putField(30, vertical);
    s.putField(31, hung);
}

// The ids here must match save's pairs one for one. For example, 10 is entireAlpha and 7 is
// entireAnchorX in both. Field 35 is never read back.
void CFontProperty::load(CSerializer& s) {
    // Only version 1 exists; the fields are found by id, so the version changes nothing yet.
    s.getField(3, left);
    s.getField(4, top);
    s.getField(5, width);
    s.getField(6, height);
    s.getField(10, entireAlpha);
    s.getField(7, entireAnchorX);
    s.getField(8, entireAnchorY);
    s.getField(9, anchorCenter);
    s.getField(11, entireXScale);
    s.getField(12, entireYScale);
    s.getField(13, entireRotate);
    s.getField(14, layerMode);
    s.getField(15, visible);
    s.getField(16, alpha);
    s.getField(17, xScale);
    s.getField(18, yScale);
    s.getField(19, rotate);
    s.getField(1, face);
    s.getField(2, rubyFace);
    s.getField(20, size);
    s.getField(21, rubySize);
    s.getField(22, spaceTop);
    s.getField(23, spaceMiddle);
    s.getField(24, spaceBottom);
    s.getField(33, kerning);
    s.getField(34, rubyKerning);
    s.getField(25, color);
    s.getField(26, shadowColor);
    s.getField(27, outlineColor);
    s.getField(28, align);
    s.getField(29, style);
    s.getField(30, vertical);
    s.getField(31, hung);
}

}  // namespace solvane
